// Every kind of loopback server under a hostile program of the same machine: a thousand idle and
// trickling connections hold up no legitimate request, two thousand requests at once are all
// answered, heads that never end and silent kept-alive connections are closed, and a head that
// could be read two ways, names a method in the wrong case or leaves out Host is refused and its
// connection closed. Run under a soft limit of 1,024
// open files, as on a stock desktop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "features/mouse_tracker/server.h"
#include "features/mouse_tracker/state.h"
#include "features/overlay_server/server.h"
#include "peers/twitch/oauth.h"
#include "features/watch_together/server.h"
#include "shell/loopback_server.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int connectTo(std::uint16_t port, bool nonBlocking = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads until the server closes (true) or the limit passes (false).
bool readToClose(int fd, std::string& got, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  char chunk[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
    got.append(chunk, static_cast<std::size_t>(n));
  }
}

// Reads one answer whose end is known by its Content-Length.
std::string readAnswer(int fd, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  std::string got;
  char chunk[8192];
  for (;;) {
    if (const auto head = got.find("\r\n\r\n"); head != std::string::npos) {
      const auto at = got.find("Content-Length: ");
      if (at != std::string::npos && at < head && got.size() >= head + 4 + std::stoul(got.substr(at + 16))) return got;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return got;
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return got;
    got.append(chunk, static_cast<std::size_t>(n));
  }
}

struct ClosedBy {
  int fd;
  // The server closed it (end of stream or reset) within the limit.
  bool within(std::chrono::milliseconds limit) const {
    std::string ignored;
    return readToClose(fd, ignored, limit);
  }
};

// One kind of server as the program opens it, bound to a port of its own and started.
struct Kind {
  std::string name;
  std::function<std::pair<std::shared_ptr<void>, std::uint16_t>()> open;
  std::string target;       // a legitimate request's
  std::string answerStart;  // how its answer begins
  bool keepsAlive = true;   // false: every answer closes (the sign-in listener's exact answers)
};

std::string request(std::uint16_t port, std::string_view target, std::string_view extra = "") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", target, port, extra);
}

// Connections that send nothing, and connections that send a head a byte at a time, never ending it.
class Crowd {
 public:
  Crowd(std::uint16_t port, int idle, int trickling) {
    for (int i = 0; i < idle; ++i) idle_.push_back(connectTo(port));
    for (int i = 0; i < trickling; ++i) {
      trickling_.push_back(connectTo(port));
      sendAll(trickling_.back(), fmt::format("GET /slow HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Slow: ", port));
    }
    sender_ = std::thread([this] {
      while (!done_) {
        for (int fd : trickling_) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  ~Crowd() {
    done_ = true;
    sender_.join();
    for (int fd : idle_) ::close(fd);
    for (int fd : trickling_) ::close(fd);
  }
  bool allConnected() const {
    return std::none_of(idle_.begin(), idle_.end(), [](int fd) { return fd < 0; }) &&
           std::none_of(trickling_.begin(), trickling_.end(), [](int fd) { return fd < 0; });
  }
  // How many the server has closed once the limit passed, of each.
  std::pair<int, int> closedWithin(std::chrono::milliseconds limit) const {
    const auto end = Clock::now() + limit;
    auto count = [&](const std::vector<int>& fds) {
      int closed = 0;
      for (int fd : fds) {
        const auto left = std::max<Clock::duration>(0ms, end - Clock::now());
        if (ClosedBy{fd}.within(std::chrono::duration_cast<std::chrono::milliseconds>(left) + 1ms)) ++closed;
      }
      return closed;
    };
    const int idle = count(idle_);
    return {idle, count(trickling_)};
  }

 private:
  std::vector<int> idle_;
  std::vector<int> trickling_;
  std::atomic<bool> done_ = false;
  std::thread sender_;
};

// `count` requests on as many connections at once, each asking to close after its answer; how many
// got an answer beginning `start`.
int answeredAtOnce(std::uint16_t port, int count, const std::string& bytes, const std::string& start) {
  struct Client {
    int fd;
    bool sent = false;
    bool done = false;
    std::string got;
  };
  std::vector<Client> clients;
  for (int i = 0; i < count; ++i) clients.push_back({connectTo(port, true)});
  const auto end = Clock::now() + 60s;
  std::vector<pollfd> fds;
  for (int left = count; left > 0 && Clock::now() < end;) {
    fds.clear();
    for (auto& c : clients)
      if (!c.done && c.fd >= 0) fds.push_back({c.fd, static_cast<short>(c.sent ? POLLIN : POLLOUT), 0});
    if (fds.empty() || ::poll(fds.data(), fds.size(), 1000) < 0) break;
    std::size_t k = 0;
    for (auto& c : clients) {
      if (c.done || c.fd < 0) continue;
      const auto events = fds[k++].revents;
      if (!events) continue;
      if (!c.sent) {
        sendAll(c.fd, bytes);
        c.sent = true;
        continue;
      }
      char chunk[4096];
      const auto n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        c.got.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EAGAIN) continue;
      c.done = true;  // closed, or reset
      --left;
    }
  }
  int answered = 0;
  for (auto& c : clients) {
    if (c.got.starts_with(start)) ++answered;
    if (c.fd >= 0) ::close(c.fd);
  }
  return answered;
}

// The soft limit of a stock desktop for the length of a test.
class StockFileLimit {
 public:
  StockFileLimit() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit stock = saved_;
    stock.rlim_cur = std::min<rlim_t>(1024, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &stock);
  }
  ~StockFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

void holdsUnderAbuse(const Kind& kind) {
  StockFileLimit stock;
  auto [server, port] = kind.open();
  ASSERT_TRUE(server);
  const auto legit = request(port, kind.target, "Connection: close\r\n");

  // A kept-alive connection, silent after its answer.
  const int kept = connectTo(port);
  sendAll(kept, request(port, kind.target));
  ASSERT_TRUE(readAnswer(kept, 5s).starts_with(kind.answerStart));
  const auto keptSince = Clock::now();

  // A thousand idle and trickling connections hold up no one: each legitimate request is answered
  // within a second.
  Crowd crowd(port, 500, 500);
  ASSERT_TRUE(crowd.allConnected());
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 4; ++i) {
    const auto start = Clock::now();
    const int fd = connectTo(port);
    sendAll(fd, legit);
    std::string got;
    EXPECT_TRUE(readToClose(fd, got, 1s)) << "request " << i;
    EXPECT_LT(Clock::now() - start, 1s) << "request " << i;
    EXPECT_TRUE(got.starts_with(kind.answerStart)) << got.substr(0, 200);
    ::close(fd);
  }

  // Two thousand at once are all answered: queued, none reset.
  EXPECT_EQ(answeredAtOnce(port, 2000, legit, kind.answerStart), 2000);

  // Heads that could be read two ways are refused, and the connection ends with the answer.
  const std::string hidden = request(port, kind.target);
  struct Framing {
    std::string fields;
    std::string body;
    std::string status;
    std::string head = {};  // when set, the whole head as sent, in place of the legitimate one with `fields`
  };
  const std::vector<Framing> framings = {
      {fmt::format("Content-Length: 0\r\nContent-Length: {}\r\n", hidden.size()), hidden, "400"},
      {fmt::format("Content-Length: 0, {}\r\n", hidden.size()), hidden, "400"},
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", "400"},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n", "400"},
      {"X-Thing : 1\r\n", "", "400"},
      {"Transfer-Encoding: gzip\r\n", "", "400"},
      {"Transfer-Encoding: identity\r\n", "", "400"},
      {"Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n", "400"},
      {"Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", "501"},
      {"Content-Length: -1\r\n", "", "400"},
      {" folded\r\n", "", "400"},
      {fmt::format("Host: 127.0.0.1:{}\r\n", port), "", "400"},
      // Methods are case-sensitive: an unknown one is not implemented. HTTP/1.1 must name its
      // Host; HTTP/1.0 may not, and then passes no loopback check.
      {"", "", "501", fmt::format("get {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", kind.target, port)},
      {"", "", "501", fmt::format("BREW {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", kind.target, port)},
      {"", "", "400", fmt::format("GET {} HTTP/1.1\r\n\r\n", kind.target)},
      {"", "", "403", fmt::format("GET {} HTTP/1.0\r\n\r\n", kind.target)},
  };
  for (const auto& f : framings) {
    SCOPED_TRACE(f.head.empty() ? f.fields : f.head);
    const int fd = connectTo(port);
    sendAll(fd, (f.head.empty() ? request(port, kind.target, f.fields) : f.head) + f.body);
    std::string got;
    EXPECT_TRUE(readToClose(fd, got, 5s));
    EXPECT_TRUE(got.starts_with("HTTP/1.1 " + f.status)) << got.substr(0, 200);
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << "one answer only";
    ::close(fd);
  }
  // A body framed one way only is answered, and not read as a request.
  {
    const int fd = connectTo(port);
    sendAll(fd, request(port, kind.target, "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n" + hidden);
    std::string got;
    EXPECT_TRUE(readToClose(fd, got, 5s));
    EXPECT_TRUE(got.starts_with(kind.answerStart)) << got.substr(0, 200);
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos);
    ::close(fd);
  }

  // Every head that never ended is closed, and so is every connection that never sent one; the
  // kept-alive one goes once silent past its time.
  const auto [idle, trickling] = crowd.closedWithin(15s);
  EXPECT_EQ(idle, 500);
  EXPECT_EQ(trickling, 500);
  if (kind.keepsAlive) {
    EXPECT_TRUE(
        ClosedBy{kept}.within(std::chrono::duration_cast<std::chrono::milliseconds>(keptSince + 40s - Clock::now())));
  }
  ::close(kept);
}

class LoopbackAbuse : public ::testing::TestWithParam<Kind> {
 protected:
  testing_support::TempHome home;
};

TEST_P(LoopbackAbuse, HoldsUnderAbuse) { holdsUnderAbuse(GetParam()); }

template <class Open>
std::pair<std::shared_ptr<void>, std::uint16_t> started(Open open) {
  auto server = open();
  if (!server) return {nullptr, 0};
  std::shared_ptr<shell::LoopbackServer> shared(std::move(*server));
  shared->start();
  return {shared, shared->port()};
}

mouse_tracker::SharedState& trackerState() {
  static auto* state = new mouse_tracker::SharedState();
  return *state;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LoopbackAbuse,
    ::testing::Values(Kind{"overlay", [] { return started([] { return overlay_server::listen_overlay(0); }); },
                           "/timers/state", "HTTP/1.1 200 OK"},
                      Kind{"watch",
                           [] {
                             return started([] {
                               return watch_together::listen_watch(0, std::make_shared<watch_together::Queue>());
                             });
                           },
                           "/api/watch-state", "HTTP/1.1 200 OK"},
                      Kind{"mouse_tracker",
                           [] { return started([] { return mouse_tracker::listen_tracker(0, trackerState()); }); },
                           "/api/mouse-tracker-settings", "HTTP/1.1 200 OK"}),
    [](const auto& info) { return info.param.name; });

// Each phase of a kept-alive connection runs on its own time: silent between requests it stays for
// the keep-alive time, however short the time for a head; a head begun then must still end within
// its own time, long before the keep-alive time would have run out.
TEST(LoopbackPhases, AHeadBegunOnAKeptConnectionEndsWithinItsOwnTime) {
  auto server = shell::LoopbackServer::open(
      {}, [](const shell::LoopbackServer::Request&) { return shell::LoopbackServer::Answer{.body = "ok"}; },
      {.headers = 300ms, .keepAlive = 5s});
  ASSERT_TRUE(server);
  (*server)->start();
  const auto port = (*server)->port();
  const int fd = connectTo(port);
  sendAll(fd, request(port, "/"));
  ASSERT_TRUE(readAnswer(fd, 5s).starts_with("HTTP/1.1 200 OK"));

  std::string got;
  EXPECT_FALSE(readToClose(fd, got, 900ms)) << "closed between requests after the time for a head";
  sendAll(fd, fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port));
  const auto begun = Clock::now();
  EXPECT_TRUE(ClosedBy{fd}.within(3s));
  EXPECT_LT(Clock::now() - begun, 2s) << "the unended head was given the keep-alive time";
  ::close(fd);
}

// The sign-in's listener, on its fixed ports: the browser's redirect gets its page in time.
TEST(SignInListener, HoldsUnderAbuse) {
  holdsUnderAbuse(Kind{"sign_in",
                       [] {
                         auto listener = twitch::RedirectListener::open("state", std::make_shared<twitch::SignIn>());
                         if (!listener) return std::pair<std::shared_ptr<void>, std::uint16_t>{nullptr, 0};
                         std::shared_ptr<twitch::RedirectListener> shared(std::move(*listener));
                         shared->start();
                         return std::pair<std::shared_ptr<void>, std::uint16_t>{shared, shared->port()};
                       },
                       "/auth/callback", "HTTP/1.1 200 OK\r\nContent-Type: text/html", false});
}

}  // namespace
