// The loopback server: only loopback Host names with its port are answered, a request's body is
// never taken for a request, handlers can be made to run one at a time, an exact answer goes out
// byte for byte, stopping frees the port, and idle connections neither pile up nor hold up a
// request. The abuse of every server kind is in loopback_abuse_test.cpp.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/http.h"
#include "shell/loopback_server.h"
#include "support/support.h"

namespace {

using shell::LoopbackServer;
using testing_support::IdleConnection;
using testing_support::run;

core::http::Reply get(std::uint16_t port, std::string path, std::optional<std::string> host = std::nullopt) {
  core::http::Request request;
  request.url = fmt::format("http://127.0.0.1:{}{}", port, path);
  if (host) request.headers = {{"Host", *host}};
  request.timeout = std::chrono::seconds(10);
  return run(core::http::send(std::move(request)));
}

TEST(LoopbackServer, AnswersOnlyLoopbackHostsWithItsPort) {
  std::atomic<int> handled = 0;
  auto server = LoopbackServer::open({}, [&](const LoopbackServer::Request& r) {
    ++handled;
    return LoopbackServer::Answer{.body = r.method + " " + r.path + " ? " + r.query};
  });
  ASSERT_TRUE(server) << server.error();
  auto port = (*server)->port();
  (*server)->start();

  struct Case {
    std::optional<std::string> host;  // nullopt: the client's own
    bool answered;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {fmt::format("localhost:{}", port), true},
      {fmt::format("LocalHost:{}", port), true},
      {fmt::format("[::1]:{}", port), true},
      {"127.0.0.1", false},
      {fmt::format("127.0.0.1:{}", port + 1), false},
      {fmt::format("attacker.example:{}", port), false},
      {fmt::format("localhost.attacker.example:{}", port), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.value_or("(own)"));
    const int before = handled;
    auto reply = get(port, "/a%20b?x=1&y", c.host);
    ASSERT_TRUE(reply.sent) << reply.error;
    if (c.answered) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, "GET /a%20b ? x=1&y");
      EXPECT_EQ(handled, before + 1);
    } else {
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.body, "Forbidden");
      EXPECT_EQ(handled, before);
    }
  }
}

// A body is never read, so the connection ends after the answer: a request hidden in a body is
// never served.
TEST(LoopbackServer, ARequestInABodyIsNeverServed) {
  std::vector<std::string> served;
  std::mutex mutex;
  auto server = LoopbackServer::open({}, [&](const LoopbackServer::Request& r) {
    std::lock_guard lock(mutex);
    served.push_back(r.method + " " + r.path);
    return LoopbackServer::Answer{.body = "ok"};
  });
  ASSERT_TRUE(server);
  const auto port = (*server)->port();
  (*server)->start();

  const std::string hidden = fmt::format("GET /hidden HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
  const std::string bytes = fmt::format("PUT /visible HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: {}\r\n\r\n{}",
                                        port, hidden.size(), hidden);
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(::send(sock, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  std::string answer;
  char chunk[4096];
  for (ssize_t n; (n = ::recv(sock, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  ::close(sock);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  std::lock_guard lock(mutex);
  EXPECT_EQ(served, (std::vector<std::string>{"PUT /visible"}));
}

TEST(LoopbackServer, HandlersRunOneAtATime) {
  std::atomic<int> inside = 0, most = 0;
  auto server = LoopbackServer::open(
      {},
      [&](const LoopbackServer::Request&) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widens the window for an overlap
        --inside;
        return LoopbackServer::Answer{.body = "ok"};
      },
      {});
  ASSERT_TRUE(server);
  const auto port = (*server)->port();
  (*server)->start();
  std::vector<std::thread> clients;
  std::atomic<int> answered = 0;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      for (int j = 0; j < 5; ++j)
        if (auto r = client.Get("/"); r && r->body == "ok") ++answered;
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(answered, 40);
  EXPECT_EQ(most, 1);
}

TEST(LoopbackServer, ExactAnswersAndStopFromAHandler) {
  constexpr std::string_view kExact =
      "HTTP/1.1 200 OK\r\nX-Order: first\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc";
  LoopbackServer* self = nullptr;
  auto server = LoopbackServer::open({}, [&](const LoopbackServer::Request& r) {
    if (r.path == "/stop") self->stop();
    return LoopbackServer::Answer::bytes(kExact);
  });
  ASSERT_TRUE(server);
  self = server->get();
  auto port = (*server)->port();
  (*server)->start();

  auto reply = get(port, "/stop");
  ASSERT_TRUE(reply.success()) << reply.error;
  EXPECT_EQ(reply.body, "abc");
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, port));
}

// A connection that closes before the announced length is never a whole answer, whether the
// body is taken at once or handed on in pieces. Qt finishes such a reply without an error when it
// had already read all that came before the close, hence the pause before it.
TEST(LoopbackServer, AnAnswerCutShortOfItsLengthIsNeverWhole) {
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&peer, &QTcpServer::newConnection, [&] {
    while (auto* socket = peer.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        socket->readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        QTimer::singleShot(100, socket, [socket] { socket->disconnectFromHost(); });
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  const auto url = fmt::format("http://127.0.0.1:{}/", peer.serverPort());
  auto whole = run(core::http::send({.url = url}));
  EXPECT_FALSE(whole.bodyComplete);
  std::string handed;
  core::http::Download sink;
  sink.chunk = [&](const QByteArray& chunk) { handed.append(chunk.constData(), chunk.size()); };
  auto pieces = run(core::http::download({.url = url}, std::move(sink)));
  EXPECT_FALSE(pieces.bodyComplete);
  EXPECT_FALSE(pieces.cause.empty());
  EXPECT_EQ(handed, "abc");
}

TEST(LoopbackServer, TakesTheFirstFreePortOfItsList) {
  QTcpServer busy;
  ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
  const std::uint16_t taken = busy.serverPort();
  const std::uint16_t ports[] = {taken};
  auto server = LoopbackServer::open(ports, [](const LoopbackServer::Request&) { return LoopbackServer::Answer{}; });
  ASSERT_TRUE(server);
  EXPECT_NE((*server)->port(), taken);
  EXPECT_NE((*server)->port(), 0);
}

// Idle connections hold up no request: a new one pushes out the one idle longest, so no more than
// the limit stay open, and one idle past its time is closed.
TEST(LoopbackServer, IdleConnectionsNeitherPileUpNorHoldUpARequest) {
  auto server =
      LoopbackServer::open({}, [](const LoopbackServer::Request&) { return LoopbackServer::Answer{.body = "ok"}; },
                           {.connections = 8, .headers = std::chrono::seconds(30)});
  ASSERT_TRUE(server);
  auto port = (*server)->port();
  (*server)->start();

  std::vector<std::unique_ptr<IdleConnection>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<IdleConnection>(port));
    ASSERT_TRUE(idle.back()->connected());
  }
  auto reply = get(port, "/after-the-crowd");
  ASSERT_TRUE(reply.success()) << reply.error;
  EXPECT_EQ(reply.body, "ok");
  // The oldest went to make room; the newest are still there, at most the limit of them.
  EXPECT_TRUE(idle.front()->closedByServer());
  EXPECT_TRUE(idle[150]->closedByServer());
  EXPECT_TRUE(idle.back()->stillOpen());

  auto brief = LoopbackServer::open({}, [](const LoopbackServer::Request&) { return LoopbackServer::Answer{}; },
                                    {.headers = std::chrono::milliseconds(200)});
  ASSERT_TRUE(brief);
  (*brief)->start();
  IdleConnection quiet((*brief)->port());
  ASSERT_TRUE(quiet.connected());
  EXPECT_TRUE(quiet.closedByServer());
}

}  // namespace
