#include "shell/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

  // Bytes of the next request already read.
  bool hasBuffered() const { return buffered(); }
  // Before each request: nothing replaces its answer yet.
  void beginRequest() {
    exact_.reset();
    exactWritten_ = false;
    closeAfter_ = false;
  }
  void answerExactly(std::string bytes) { exact_ = std::move(bytes); }
  // The connection closes once this answer is out.
  void closeAfterAnswer() { closeAfter_ = true; }
  bool endsAfterAnswer() const { return exact_.has_value() || closeAfter_; }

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
  bool closeAfter_ = false;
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

// The answer to a request for another host.
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\nForbidden";

// The origins of the server's own pages. "[::1]" is left out: no URL the program hands out uses it.
bool ownOrigin(std::string_view origin, std::uint16_t port) {
  return origin == fmt::format("http://localhost:{}", port) || origin == fmt::format("http://127.0.0.1:{}", port);
}

bool fromAnotherSite(const httplib::Request& req, std::uint16_t port) {
  if (req.has_header("Origin") && !ownOrigin(req.get_header_value("Origin"), port)) return true;
  if (!req.has_header("Sec-Fetch-Site")) return false;
  const auto site = req.get_header_value("Sec-Fetch-Site");
  return site != "same-origin" && site != "none";
}

// The turn of the handler bodies. A body takes microseconds, less than putting a thread to sleep
// and waking it again, so a thread that finds the turn taken spins a little before it sleeps.
// Nothing spins unless two requests meet, so a server at rest costs nothing.
class Turn {
 public:
  void lock() {
    for (int i = 0; i < 1000; ++i) {
      if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// A handler that runs its bodies one at a time when asked to.
std::shared_ptr<const LoopbackServer::Handler> prepared(LoopbackServer::Handler handler, bool oneAtATime) {
  if (oneAtATime) {
    handler = [inner = std::move(handler), turn = std::make_shared<Turn>()](const LoopbackServer::Request& r) {
      std::lock_guard lk(*turn);
      return inner(r);
    };
  }
  return std::make_shared<const LoopbackServer::Handler>(std::move(handler));
}

void closeSocket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// httplib hands each accepted connection to its task queue: this one hands it straight back, on
// the listening thread, so that the server's own table of connections takes it.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

// Every open connection of the server, on either address. An idle one waits in the watcher's
// poll; once a request begins on it, a handler thread serves it and gives it back.
class LoopbackServer::Connections {
 public:
  explicit Connections(Limits limits);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // On a listening thread, for each accepted connection.
  void admit(socket_t sock, std::unique_ptr<ConnectionStream> stream, Listener* listener);
  // Closes the idle connections now and the busy ones once answered, and takes no new ones.
  void stop();
  // Closes every connection and joins the threads; before the listeners go.
  void finish();

 private:
  struct Open {
    std::unique_ptr<ConnectionStream> stream;
    Listener* listener;
    std::chrono::steady_clock::time_point lastHeard;
    bool busy = false;
    bool doomed = false;  // pushed out: the watcher closes it
  };

  void watch();
  void serve();
  void wakeWatcher();
  // Called with the lock held.
  void dispatchLocked(socket_t sock, Open& open);
  // A client polling in a loop asks again within a round trip: a handler that waits a moment for
  // it answers without handing the connection back through the watcher (two thread wake-ups a
  // request). Only while no other connection waits for a handler, and never once stopping.
  bool nextRequestSoon(ConnectionStream& stream);
  static constexpr int kLingerMs = 2;

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<socket_t, Open> open_;
  std::deque<socket_t> queue_;
  bool stopped_ = false;
  bool quit_ = false;
  int wake_[2] = {-1, -1};
  std::thread watcher_;
  std::vector<std::thread> handlers_;
};

class LoopbackServer::Listener final : public httplib::Server {
 public:
  Listener(std::shared_ptr<const LoopbackServer::Handler> handler, std::shared_ptr<Connections> connections)
      : handler_(std::move(handler)), connections_(std::move(connections)) {
    new_task_queue = [] { return new HandOver(); };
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

  // One request that has begun on the connection, on a handler thread; false when the
  // connection is to close (the peer went, an exact answer, the server stopped).
  bool serve(ConnectionStream& stream) {
    answering = &stream;
    stream.beginRequest();
    bool closed = false;
    const bool ok = process_request(stream, false, closed, nullptr);
    answering = nullptr;
    return ok && !closed && !stream.endsAfterAnswer();
  }

  // httplib's own backlog is a handful of connections: a room of browser sources connecting at
  // once would see some refused and retried a second later.
  void widenBacklog() {
    if (const socket_t sock = svr_sock_; sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

 private:
  HandlerResponse answer(const httplib::Request& req, httplib::Response& res) {
    if (!loopbackHost(req.get_header_value("Host"), port_)) {
      log()->warn("Refused a loopback request for another host: {}", req.get_header_value("Host"));
      if (answering) answering->answerExactly(std::string(kForbidden));
      res.status = 403;
      return HandlerResponse::Handled;
    }
    // The body is never read: the connection closes after the answer, so that no part of it is
    // taken for the next request.
    if (answering && (req.get_header_value<std::uint64_t>("Content-Length") > 0 || req.has_header("Transfer-Encoding"))) {
      answering->closeAfterAnswer();
      res.set_header("Connection", "close");
    }
    LoopbackServer::Request request;
    request.method = req.method;
    const auto question = req.target.find('?');
    request.path = req.target.substr(0, question);
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    request.peer = fmt::format("{}:{}", req.remote_addr, req.remote_port);
    request.fromAnotherSite = fromAnotherSite(req, port_);
    auto reply = (*handler_)(request);
    if (reply.exact && answering) answering->answerExactly(std::move(*reply.exact));
    res.status = reply.status;
    if (reply.shareWithOwnPages) {
      res.set_header("Vary", "Origin");
      if (const auto origin = req.get_header_value("Origin"); ownOrigin(origin, port_))
        res.set_header("Access-Control-Allow-Origin", origin);
    }
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.body.empty()) res.set_content(reply.body, reply.contentType.c_str());
    return HandlerResponse::Handled;
  }

  // On the listening thread: the connection joins the server's table.
  bool process_and_close_socket(socket_t sock) override {
    using std::chrono::seconds;
    // An answer goes out in more than one write (head, body): without this, the peer's delayed
    // acknowledgement holds each poll of a keep-alive connection for tens of milliseconds.
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    connections_->admit(
        sock, std::make_unique<ConnectionStream>(sock, svr_sock_, seconds(read_timeout_sec_), seconds(write_timeout_sec_)),
        this);
    return true;
  }

  std::shared_ptr<const LoopbackServer::Handler> handler_;
  std::shared_ptr<Connections> connections_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

LoopbackServer::Connections::Connections(Limits limits) : limits_(limits) {
  if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  watcher_ = std::thread([this] { watch(); });
  for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.handlerThreads); ++i)
    handlers_.emplace_back([this] { serve(); });
}

LoopbackServer::Connections::~Connections() {
  finish();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void LoopbackServer::Connections::finish() {
  {
    std::lock_guard lk(mutex_);
    quit_ = true;
  }
  ready_.notify_all();
  wakeWatcher();
  if (watcher_.joinable()) watcher_.join();
  for (auto& handler : handlers_)
    if (handler.joinable()) handler.join();
  std::lock_guard lk(mutex_);
  for (auto& [sock, open] : open_) closeSocket(sock);
  open_.clear();
}

void LoopbackServer::Connections::admit(socket_t sock, std::unique_ptr<ConnectionStream> stream, Listener* listener) {
  std::lock_guard lk(mutex_);
  if (stopped_ || quit_) {
    closeSocket(sock);
    return;
  }
  std::size_t counted = 0;
  Open* idlest = nullptr;
  for (auto& [s, open] : open_) {
    if (open.doomed) continue;
    ++counted;
    if (!open.busy && (!idlest || open.lastHeard < idlest->lastHeard)) idlest = &open;
  }
  if (counted >= limits_.connections) {
    if (!idlest) {  // every one is being answered: the newcomer waits for nobody
      closeSocket(sock);
      return;
    }
    idlest->doomed = true;
    ::shutdown(idlest->stream->socket(), SHUT_RDWR);
  }
  open_.emplace(sock, Open{std::move(stream), listener, std::chrono::steady_clock::now()});
  wakeWatcher();
}

void LoopbackServer::Connections::stop() {
  std::lock_guard lk(mutex_);
  stopped_ = true;
  for (auto& [sock, open] : open_)
    if (!open.busy) open.doomed = true;
  wakeWatcher();
}

void LoopbackServer::Connections::wakeWatcher() {
  if (wake_[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
}

void LoopbackServer::Connections::dispatchLocked(socket_t sock, Open& open) {
  open.busy = true;
  queue_.push_back(sock);
  ready_.notify_one();
}

void LoopbackServer::Connections::watch() {
  using Clock = std::chrono::steady_clock;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{wake_[0], POLLIN, 0});
    auto deadline = Clock::time_point::max();
    {
      std::lock_guard lk(mutex_);
      if (quit_) return;
      const auto now = Clock::now();
      // Closing happens only here, between polls, so no descriptor in a poll is reused meanwhile.
      for (auto it = open_.begin(); it != open_.end();) {
        auto& [sock, open] = *it;
        if (open.busy) {
          ++it;
          continue;
        }
        if (open.doomed || now - open.lastHeard >= limits_.idle) {
          closeSocket(sock);
          it = open_.erase(it);
          continue;
        }
        if (open.stream->hasBuffered()) dispatchLocked(sock, open);
        else {
          deadline = std::min(deadline, open.lastHeard + limits_.idle);
          fds.push_back(pollfd{sock, POLLIN, 0});
        }
        ++it;
      }
    }
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    if (fds[0].revents) {
      char drain[64];
      [[maybe_unused]] auto n = ::read(wake_[0], drain, sizeof drain);
    }
    std::lock_guard lk(mutex_);
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      // A request begins, or the peer went: either way a handler looks.
      auto it = open_.find(fds[i].fd);
      if (it != open_.end() && !it->second.busy && !it->second.doomed) dispatchLocked(it->first, it->second);
    }
  }
}

bool LoopbackServer::Connections::nextRequestSoon(ConnectionStream& stream) {
  {
    std::lock_guard lk(mutex_);
    if (stopped_ || quit_ || !queue_.empty()) return false;
  }
  if (stream.hasBuffered()) return true;
  pollfd fd{stream.socket(), POLLIN, 0};
  return ::poll(&fd, 1, kLingerMs) > 0;
}

void LoopbackServer::Connections::serve() {
  std::unique_lock lk(mutex_);
  for (;;) {
    ready_.wait(lk, [this] { return quit_ || !queue_.empty(); });
    if (quit_) return;
    const socket_t sock = queue_.front();
    queue_.pop_front();
    auto& open = open_.at(sock);
    ConnectionStream* stream = open.stream.get();
    Listener* listener = open.listener;
    lk.unlock();
    bool keep = listener->serve(*stream);
    while (keep && nextRequestSoon(*stream)) keep = listener->serve(*stream);
    lk.lock();
    auto it = open_.find(sock);
    if (!keep || stopped_ || quit_) {
      closeSocket(sock);
      open_.erase(it);
      continue;
    }
    it->second.busy = false;
    it->second.lastHeard = std::chrono::steady_clock::now();
    wakeWatcher();
  }
}

core::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(std::span<const std::uint16_t> ports,
                                                                    Handler handler, Limits limits) {
  auto shared = prepared(std::move(handler), limits.oneAtATime);
  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  server->connections_ = std::make_shared<Connections>(limits);
  auto v4 = std::make_unique<Listener>(shared, server->connections_);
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
  server->adopt(std::move(v4), shared);
  return server;
}

core::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::listenOn(std::uint16_t port, Handler handler,
                                                                        Limits limits) {
  auto shared = prepared(std::move(handler), limits.oneAtATime);
  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  server->connections_ = std::make_shared<Connections>(limits);
  auto v4 = std::make_unique<Listener>(shared, server->connections_);
  errno = 0;
  const int bound = port == 0 ? v4->bind_to_any_port("127.0.0.1") : (v4->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    const int cause = errno;
    return core::fail(core::ErrorKind::Transport,
                      cause ? std::string(std::strerror(cause)) : fmt::format("port {} could not be bound", port));
  }
  server->port_ = static_cast<std::uint16_t>(bound);
  server->adopt(std::move(v4), shared);
  return server;
}

void LoopbackServer::adopt(std::unique_ptr<Listener> v4, const std::shared_ptr<const Handler>& handler) {
  v4->setPort(port_);
  v4->widenBacklog();
  v4_ = std::move(v4);
  // Browsers may resolve "localhost" to ::1 first.
  auto v6 = std::make_unique<Listener>(handler, connections_);
  if (v6->bind_to_port("::1", port_)) {
    v6->setPort(port_);
    v6->widenBacklog();
    v6_ = std::move(v6);
  }
}

// The listeners stop taking connections first; then the connections go, while the listeners
// that serve them still exist.
LoopbackServer::~LoopbackServer() {
  stop();
  connections_->finish();
}

bool LoopbackServer::listeningOnIPv6() const { return v6_ != nullptr; }

void LoopbackServer::start() {
  v4_->start();
  if (v6_) v6_->start();
}

void LoopbackServer::stop() {
  // A server that could not bind has no listener.
  if (v4_) v4_->halt();
  if (v6_) v6_->halt();
  if (connections_) connections_->stop();
}

}  // namespace shell
