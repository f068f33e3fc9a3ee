// The overlay server under the load of OBS's browser sources: 8 keep-alive clients poll four
// state routes as fast as they are answered for 10 s; in the same run the same load hits a bare
// event-driven server (Asio on one thread, as the program's loopback servers) that answers each
// route with the very bytes the overlay server answered it with, on the same socket options, and
// does nothing else. Prints requests per second, p50 and p99 of both and the ratios. Target: at
// least 5,000 requests/s, p99 under 5 ms, and at least 0.7 of the bare server's throughput.
// `bench_overlay_server [seconds]` shortens the run.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <httplib.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/program.h"
#include "features/chat/records.h"
#include "features/chat/store.h"
#include "features/overlay_server/server.h"
#include "features/chat/state.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr int kClients = 8;
const std::vector<std::string> kRoutes = {"/chat/state", "/tts/state", "/timers/state", "/chess/state"};

struct Figures {
  double perSecond = 0;
  double p50 = 0;  // milliseconds
  double p99 = 0;
  std::size_t failed = 0;
};

Figures load(std::uint16_t port, std::chrono::seconds length) {
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<std::size_t> failed = 0;
  const auto end = Clock::now() + length;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (std::size_t i = c; Clock::now() < end; ++i) {
        const auto start = Clock::now();
        auto reply = client.Get(kRoutes[i % kRoutes.size()].c_str());
        if (!reply || reply->status != 200) ++failed;
        latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  for (auto& t : clients) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  if (all.empty()) return f;
  f.perSecond = static_cast<double>(all.size()) / static_cast<double>(length.count());
  f.p50 = all[all.size() / 2];
  f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  f.failed = failed;
  return f;
}

// One route's whole answer as the overlay server sends it on a keep-alive connection: its head and
// its body, byte for byte.
std::string rawAnswer(std::uint16_t port, const std::string& route) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  const auto request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: keep-alive\r\n\r\n", route, port);
  asio::write(socket, asio::buffer(request));
  asio::streambuf in;
  const auto headEnd = asio::read_until(socket, in, "\r\n\r\n");
  std::string answer(asio::buffers_begin(in.data()), asio::buffers_end(in.data()));
  const auto lengthAt = answer.find("Content-Length: ");
  if (lengthAt == std::string::npos || lengthAt > headEnd) return {};
  const auto length = std::stoul(answer.substr(lengthAt + 16));
  if (answer.size() < headEnd + length)
    asio::read(socket, in, asio::transfer_exactly(headEnd + length - answer.size()));
  return std::string(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + headEnd + length);
}

// The floor: reads each request's head, looks its route up, and writes the stored answer, with
// the program's loopback server's socket options (address reuse on the listener, no delay on each
// connection) and read size, on one event loop.
class BareServer {
 public:
  explicit BareServer(std::map<std::string, std::string> answers) : answers_(std::move(answers)) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor_.listen(asio::socket_base::max_listen_connections);
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~BareServer() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::array<char, 4096> chunk{};
    std::string buffer;
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      read(std::make_shared<Connection>(std::move(socket)));
      accept();
    });
  }

  void read(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(asio::buffer(c->chunk), [this, c](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      c->buffer.append(c->chunk.data(), n);
      answer(c);
    });
  }

  void answer(const std::shared_ptr<Connection>& c) {
    const auto end = c->buffer.find("\r\n\r\n");
    if (end == std::string::npos) return read(c);
    const auto from = c->buffer.find(' ') + 1;
    const auto it = answers_.find(c->buffer.substr(from, c->buffer.find(' ', from) - from));
    c->buffer.erase(0, end + 4);
    if (it == answers_.end()) return;
    asio::async_write(c->socket, asio::buffer(it->second), [this, c](boost::system::error_code ec, std::size_t) {
      if (!ec) answer(c);
    });
  }

  std::map<std::string, std::string> answers_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
};

void print(const char* name, const Figures& f) {
  std::printf("%-16s %10.0f req/s   p50 %6.3f ms   p99 %6.3f ms   failed %zu\n", name, f.perSecond, f.p50, f.p99,
              f.failed);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("CORVULINE_LOG", "warn", 1);
  QCoreApplication application(argc, argv);
  const std::chrono::seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
  app::Program core;
  for (int i = 0; i < 50; ++i)
    chat::store_chat_message(
        core.record<chat::SharedState>(),
        chat::ChatMessage::create("twitch", fmt::format("viewer{}", i), "a chat line of the bench"));

  auto opened = overlay_server::listen_overlay(0);
  if (!opened) {
    std::fprintf(stderr, "could not listen: %s\n", opened.error().text.c_str());
    return 1;
  }
  auto server = std::move(*opened);
  const auto port = server->port();
  server->start();

  std::map<std::string, std::string> answers;
  std::size_t bytes = 0;
  for (const auto& route : kRoutes) {
    answers[route] = rawAnswer(port, route);
    if (answers[route].empty()) {
      std::fprintf(stderr, "no answer from the overlay server on %s\n", route.c_str());
      return 1;
    }
    bytes += answers[route].size();
  }

  std::printf("%d keep-alive clients, %lld s each, answers of %zu bytes on average\n", kClients,
              static_cast<long long>(length.count()), bytes / kRoutes.size());
  const auto overlay = load(port, length);
  Figures plain;
  {
    BareServer bare(std::move(answers));
    plain = load(bare.port(), length);
  }
  print("overlay server", overlay);
  print("bare Asio server", plain);
  std::printf("ratios: throughput %.2f (target >= 0.70), p99 %.2f; targets: >= 5000 req/s, p99 < 5 ms\n",
              plain.perSecond > 0 ? overlay.perSecond / plain.perSecond : 0.0,
              plain.p99 > 0 ? overlay.p99 / plain.p99 : 0.0);
  return 0;
}
