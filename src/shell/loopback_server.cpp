#include "shell/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/logging.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// How often a wait looks whether the server was stopped.
constexpr auto kStopCheck = 50ms;

auto log() { return core::log("shell"); }

// "127.0.0.1:54321", "::1:54321".
std::string endpointText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    port = ntohs(a.sin6_port);
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    port = ntohs(a.sin_port);
  }
  return fmt::format("{}:{}", host, port);
}

void splitEndpoint(const sockaddr_storage& address, std::string& ip, int& port) {
  auto text = endpointText(address);
  auto colon = text.rfind(':');
  ip = text.substr(0, colon);
  port = std::stoi(text.substr(colon + 1));
}

// One accepted connection. It reads and writes the socket itself so that an answer marked exact
// can take the place of everything the library writes for it.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, const std::atomic<socket_t>& listening, std::chrono::milliseconds readLimit,
                   std::chrono::milliseconds writeLimit)
      : sock_(sock), listening_(listening), readLimit_(readLimit), writeLimit_(writeLimit) {}

  // Waits for the next request to begin; false when the peer went, the wait ran out or the
  // server stopped.
  bool awaitRequest(std::chrono::milliseconds limit) const {
    return buffered() || waitFor(POLLIN, limit, true);
  }
  // Before each request: nothing replaces its answer yet.
  void beginRequest() {
    exact_.reset();
    exactWritten_ = false;
  }
  void answerExactly(std::string bytes) { exact_ = std::move(bytes); }
  bool answeredExactly() const { return exact_.has_value(); }

  bool is_readable() const override { return buffered() || waitFor(POLLIN, readLimit_, true); }
  bool is_writable() const override { return waitFor(POLLOUT, writeLimit_, false); }

  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (!is_readable()) return -1;
      const auto n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const auto n = std::min(size, end_ - begin_);
    std::copy_n(buffer_.data() + begin_, n, ptr);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!exact_) return writeAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
    if (!exactWritten_) {
      exactWritten_ = true;
      if (!writeAll(exact_->data(), exact_->size())) return -1;
    }
    return static_cast<ssize_t>(size);  // what the library writes for this answer is dropped
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) splitEndpoint(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) splitEndpoint(address, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool buffered() const { return begin_ < end_; }

  // Waits in short steps, so that a stopped server does not wait out a reader's time limit. An
  // answer being written is finished even then.
  bool waitFor(short events, std::chrono::milliseconds limit, bool endsWithServer) const {
    for (auto left = limit; left > 0ms; left -= kStopCheck) {
      if (endsWithServer && listening_ == INVALID_SOCKET) return false;
      pollfd p{sock_, events, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kStopCheck)).count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
    return false;
  }

  bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      if (!is_writable()) return false;
      const auto n = ::send(sock_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  socket_t sock_;
  const std::atomic<socket_t>& listening_;
  std::chrono::milliseconds readLimit_;
  std::chrono::milliseconds writeLimit_;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::optional<std::string> exact_;
  bool exactWritten_ = false;
};

// The connection the calling handler thread is answering.
thread_local ConnectionStream* answering = nullptr;

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Only the loopback names with our port: a page that points another name at this machine
// (DNS rebinding) is not answered.
bool loopbackHost(std::string_view host, std::uint16_t port) {
  const auto suffix = fmt::format(":{}", port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  host.remove_suffix(suffix.size());
  return sameName(host, "localhost") || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace

class LoopbackServer::Listener final : public httplib::Server {
 public:
  Listener(std::shared_ptr<const LoopbackServer::Handler> handler, std::size_t threads) : handler_(std::move(handler)) {
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Another program's socket on the port must keep it: no port sharing.
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return answer(req, res); });
  }

  ~Listener() override {
    halt();
    if (thread_.joinable()) thread_.join();
  }

  void setPort(std::uint16_t port) { port_ = port; }

  void start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { listen_after_bind(); });
  }

  // Closes the listening socket, whether or not the listening thread has begun.
  void halt() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }

 private:
  HandlerResponse answer(const httplib::Request& req, httplib::Response& res) {
    if (!loopbackHost(req.get_header_value("Host"), port_)) {
      log()->warn("Refused a loopback request for another host: {}", req.get_header_value("Host"));
      res.status = 403;
      res.set_content("Forbidden", "text/plain");
      return HandlerResponse::Handled;
    }
    LoopbackServer::Request request;
    request.method = req.method;
    const auto question = req.target.find('?');
    request.path = req.target.substr(0, question);
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    request.peer = fmt::format("{}:{}", req.remote_addr, req.remote_port);
    auto reply = (*handler_)(request);
    if (reply.exact && answering) answering->answerExactly(std::move(*reply.exact));
    res.status = reply.status;
    if (!reply.body.empty()) res.set_content(reply.body, reply.contentType.c_str());
    return HandlerResponse::Handled;
  }

  // One connection, on a handler thread: requests in turn until the peer goes, an exact answer
  // closes it, or the server stops.
  bool process_and_close_socket(socket_t sock) override {
    using std::chrono::seconds;
    ConnectionStream stream(sock, svr_sock_, seconds(read_timeout_sec_), seconds(write_timeout_sec_));
    answering = &stream;
    bool ok = false;
    for (auto count = keep_alive_max_count_; count > 0; --count) {
      if (!stream.awaitRequest(seconds(keep_alive_timeout_sec_))) break;
      stream.beginRequest();
      bool closed = false;
      ok = process_request(stream, count == 1, closed, nullptr);
      if (!ok || closed || stream.answeredExactly()) break;
    }
    answering = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  std::shared_ptr<const LoopbackServer::Handler> handler_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

core::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(std::span<const std::uint16_t> ports,
                                                                    Handler handler, std::size_t handlerThreads) {
  auto shared = std::make_shared<const LoopbackServer::Handler>(std::move(handler));
  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  auto v4 = std::make_unique<Listener>(shared, handlerThreads);
  for (auto port : ports) {
    if (port != 0 && v4->bind_to_port("127.0.0.1", port)) {
      server->port_ = port;
      break;
    }
  }
  if (server->port_ == 0) {
    const int picked = v4->bind_to_any_port("127.0.0.1");
    if (picked <= 0) return core::fail(core::ErrorKind::Transport, "no loopback port could be bound");
    server->port_ = static_cast<std::uint16_t>(picked);
  }
  v4->setPort(server->port_);
  server->v4_ = std::move(v4);
  // Browsers may resolve "localhost" to ::1 first.
  auto v6 = std::make_unique<Listener>(shared, handlerThreads);
  if (v6->bind_to_port("::1", server->port_)) {
    v6->setPort(server->port_);
    server->v6_ = std::move(v6);
  }
  return server;
}

LoopbackServer::~LoopbackServer() = default;

bool LoopbackServer::listeningOnIPv6() const { return v6_ != nullptr; }

void LoopbackServer::start() {
  v4_->start();
  if (v6_) v6_->start();
}

void LoopbackServer::stop() {
  v4_->halt();
  if (v6_) v6_->halt();
}

}  // namespace shell
