// The overlay server: its route table over a real loopback server (pages, state, actions, the
// refusals of other sites' pages), many browser sources on keep-alive connections, the start with
// its retry and busy-port recovery, and the /proc table reading behind that recovery.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTcpServer>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "app/overlay_routes.h"
#include "features/chat/records.h"
#include "features/chat/store.h"
#include "features/chat_notifications/queue.h"
#include "features/overlay_server/routes.h"
#include "features/overlay_server/subtitle_state.h"
#include "features/overlay_server/server.h"
#include "features/overlay_server/zombie.h"
#include "peers/storage.h"
#include "features/timeline/clock.h"
#include "features/tts/queue.h"
#include "core/json.h"
#include "shell/loopback_server.h"
#include "features/chat/state.h"
#include "features/chat_notifications/state.h"
#include "features/overlay_server/state.h"
#include "features/timeline/state.h"
#include "features/tts/state.h"
#include "support/support.h"

namespace {

using shell::LoopbackServer;
using testing_support::LogCapture;
using testing_support::put;
using testing_support::waitUntil;

// Templates standing in for the pages of overlays/, and their shared helpers.
const std::map<std::string, std::string, std::less<>> kPages = {
    {"chat.html", "<p>chat on {{PORT}}</p>"},
    {"subtitles.html", "<p>{{STYLE}} on {{PORT}}</p>"},
    {"overlay-kit.js", "const kit = '{{PORT}}';"},
};

std::optional<std::string> fixturePage(std::string_view file) {
  if (auto it = kPages.find(file); it != kPages.end()) return it->second;
  return std::nullopt;
}

class OverlayRoutes : public ::testing::Test {
 protected:
  OverlayRoutes() {
    auto opened = LoopbackServer::open({}, [this](const LoopbackServer::Request& r) {
      return overlay_server::answer(r, port, &fixturePage, *core.record<overlay_server::State>().routes);
    });
    server = std::move(*opened);
    port = server->port();
    server->start();
    overlay_server::set_action(*core.record<overlay_server::State>().routes, "/music/skip", [this] { ++skips; });
  }
  ~OverlayRoutes() override { server.reset(); }

  httplib::Result send(const std::string& method, const std::string& target, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port);
    if (method == "POST") return client.Post(target.c_str(), headers, "", "text/plain");
    return client.Get(target.c_str(), headers);
  }
  std::string own(const std::string& host = "localhost") const { return fmt::format("http://{}:{}", host, port); }
  void queueNotification(const std::string& text) {
    core.record<chat_notifications::SharedState>().NOTIFICATIONS_ENABLED = true;
    chat_notifications::queue_notification(core.record<chat_notifications::SharedState>(),
                                           chat::ChatMessage::create("twitch", "viewer", text));
  }

  testing_support::TempHome home;
  app::Program core;
  std::atomic<int> skips = 0;
  std::uint16_t port = 0;
  std::unique_ptr<LoopbackServer> server;
};

TEST_F(OverlayRoutes, ServesPagesStateAndNotFoundByExactPath) {
  chat::store_chat_message(core.record<chat::SharedState>(), chat::ChatMessage::create("twitch", "ann", "hello there"));
  const std::string page = fmt::format("<p>chat on {}</p>", port);
  struct Case {
    std::string method, target;
    int status;
    std::string contentType;
    std::optional<std::string> body;  // nullopt: checked below
  };
  const Case cases[] = {
      {"GET", "/chat?dark=1", 200, "text/html; charset=utf-8", page},
      {"GET", "/chat/", 200, "text/html; charset=utf-8", page},
      {"POST", "/chat", 200, "text/html; charset=utf-8", page},
      {"GET", "/chat/state?x=1", 200, "application/json", std::nullopt},
      {"POST", "/chat/state", 200, "application/json", std::nullopt},
      {"GET", "/tts/state", 200, "application/json", tts::get_tts_state_json(core.record<tts::State>())},
      {"GET", "/timeline/state", 200, "application/json",
       timeline::get_timeline_state_json(core.record<timeline::SharedState>())},
      {"GET", "/music", 200, "text/html; charset=utf-8", std::nullopt},  // not embedded: a blank page
      // The helpers are sent as they are, like a page, to the server's own pages.
      {"GET", "/overlay-kit.js?v=2", 200, "text/javascript; charset=utf-8", "const kit = '{{PORT}}';"},
      {"POST", "/overlay-kit.js", 200, "text/javascript; charset=utf-8", "const kit = '{{PORT}}';"},
      {"GET", "/overlay-kit.js/", 404, "text/plain; charset=UTF-8", "Not Found"},
      {"GET", "/CHAT", 404, "text/plain; charset=UTF-8", "Not Found"},
      {"GET", "/chat/state/", 404, "text/plain; charset=UTF-8", "Not Found"},
      {"GET", "/", 404, "text/plain; charset=UTF-8", "Not Found"},
      {"GET", "/api/state/", 404, "text/plain; charset=UTF-8", "Not Found"},
      {"POST", "/nowhere", 404, "text/plain; charset=UTF-8", "Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto reply = send(c.method, c.target, {{"Origin", own()}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->get_header_value("Content-Type"), c.contentType);
    if (c.body) {
      EXPECT_EQ(reply->body, *c.body);
    }
    const auto shared = c.status == 404 ? std::string() : own();
    EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), shared);
    if (c.contentType == "application/json" && !c.body) {
      auto data = core::json::parse(reply->body);
      ASSERT_TRUE(data);
      EXPECT_EQ((*data)["messages"][0]["message"], "hello there");
      EXPECT_TRUE((*data)["settings"].contains("font_size"));
    }
    if (c.target == "/music") {
      EXPECT_NE(reply->body.find("transparent"), std::string::npos);
    }
  }
}

TEST_F(OverlayRoutes, TheChatStateFollowsEveryChangeToTheLines) {
  auto messages = [&](const std::string& target = "/chat/state") {
    auto reply = send("GET", target, {});
    EXPECT_TRUE(reply);
    std::vector<std::string> texts;
    if (!reply) return texts;
    auto data = core::json::parse(reply->body);
    EXPECT_TRUE(data);
    if (data) {
      for (const auto& line : (*data)["messages"]) texts.push_back(line["message"].get<std::string>());
    }
    return texts;
  };
  chat::store_chat_message(core.record<chat::SharedState>(), chat::ChatMessage::create("twitch", "ann", "first"));
  EXPECT_EQ(messages(), std::vector<std::string>{"first"});
  EXPECT_EQ(messages(), std::vector<std::string>{"first"});
  chat::store_chat_message(core.record<chat::SharedState>(), chat::ChatMessage::create("youtube", "bo", "second"));
  EXPECT_EQ(messages(), (std::vector<std::string>{"first", "second"}));
  // A page that names the line it has last is answered from that line on; an id the store no
  // longer holds, or one written oddly, answers as if none were named.
  const auto first = chat::get_chat_messages(std::nullopt, core.record<chat::SharedState>()).front().id;
  chat::store_chat_message(core.record<chat::SharedState>(), chat::ChatMessage::create("twitch", "cy", "third"));
  EXPECT_EQ(messages("/chat/state?since=" + first), (std::vector<std::string>{"first", "second", "third"}));
  const auto second = chat::get_chat_messages(std::nullopt, core.record<chat::SharedState>())[1].id;
  EXPECT_EQ(messages("/chat/state?since=" + second), (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(messages("/chat/state?since=gone"), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(messages("/chat/state?since=%zz&since"), (std::vector<std::string>{"first", "second", "third"}));
  chat::clear_chat_messages(core.record<chat::SharedState>());
  EXPECT_EQ(messages(), std::vector<std::string>{});
  EXPECT_EQ(messages("/chat/state?since=" + second), std::vector<std::string>{});
}

TEST_F(OverlayRoutes, PagesOfOtherSitesChangeNothingAndReadNothing) {
  queueNotification("first");
  struct Case {
    std::string target;
    httplib::Headers headers;
  };
  const Case refused[] = {
      {"/notifications/state", {{"Origin", "https://example.org"}}},
      {"/notifications/state", {{"Sec-Fetch-Site", "cross-site"}}},
      {"/notifications/dismissed", {{"Origin", "https://example.org"}}},
      {"/music/skip", {{"Sec-Fetch-Site", "same-site"}}},
      {"/music/skip", {{"Origin", "http://localhost:1"}, {"Sec-Fetch-Site", "same-origin"}}},
      {"/notifications/state", {{"Host", "attacker.example:" + std::to_string(port)}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.target + " " + c.headers.begin()->first + ": " + c.headers.begin()->second);
    auto reply = send("POST", c.target, c.headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
    EXPECT_EQ(reply->body, "Forbidden");
    EXPECT_FALSE(reply->has_header("Access-Control-Allow-Origin"));
  }
  EXPECT_EQ(skips, 0);

  // The page's own requests: same-origin, no Origin at all (an <img>), or typed in ("none").
  auto skip = send("POST", "/music/skip", {{"Origin", own()}, {"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(skip);
  EXPECT_EQ(skip->body, R"({"ok":true})");
  EXPECT_EQ(skip->get_header_value("Access-Control-Allow-Origin"), own());
  ASSERT_TRUE(send("GET", "/music/skip", {{"Sec-Fetch-Site", "none"}}));
  EXPECT_EQ(skips, 2);

  // Nothing was drained by the refused polls: the first allowed one gets the bubble, the next none.
  auto drained = send("GET", "/notifications/state");
  ASSERT_TRUE(drained);
  auto first = core::json::parse(drained->body);
  ASSERT_TRUE(first);
  ASSERT_EQ((*first)["messages"].size(), 1u);
  EXPECT_EQ((*first)["messages"][0]["message"], "first");
  EXPECT_EQ((*first)["settings"].dump(), R"({"duration_secs":8.0,"max_visible":3,"max_lines":2})");
  auto again = core::json::parse(send("GET", "/notifications/state")->body);
  EXPECT_TRUE((*again)["messages"].empty());

  // Data goes to the server's own two origins only, never to "*".
  const std::pair<std::string, std::string> origins[] = {
      {own("127.0.0.1"), own("127.0.0.1")}, {own(), own()}, {"https://example.org", ""}, {"", ""}};
  for (const auto& [origin, echoed] : origins) {
    SCOPED_TRACE(origin);
    httplib::Headers headers;
    if (!origin.empty()) headers.emplace("Origin", origin);
    auto reply = send("GET", "/chat/state", headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), echoed);
    EXPECT_EQ(reply->get_header_value("Vary"), "Origin");
  }
}

TEST_F(OverlayRoutes, TimersGameStateAndSubtitleStyle) {
  EXPECT_EQ(send("GET", "/timers/state")->body, "[]");
  // The file's text goes out as stored, even text that is no JSON.
  put(home.path() / ".local/share/corvuline/timers.json", "[{\"id\": 1}] trailing");
  EXPECT_EQ(send("GET", "/timers/state")->body, "[{\"id\": 1}] trailing");

  // The boards come from their file, read on the event loop once the overlay first asks.
  ASSERT_TRUE(testing_support::run(storage::LeaderboardData{{{"ann", 3}}, {{"bob", 1}}}.save()));
  auto game = core::json::parse(send("GET", "/api/state")->body);
  ASSERT_TRUE(game);
  EXPECT_EQ((*game)["gameState"]["status"], "NotStarted");
  EXPECT_EQ((*game)["leaderboard"], core::json::Json::array());
  ASSERT_TRUE(
      waitUntil([&] { return !core::json::parse(send("GET", "/api/state")->body)->at("leaderboard").empty(); }));
  game = core::json::parse(send("GET", "/api/state")->body);
  EXPECT_EQ((*game)["leaderboard"][0]["user_name"], "ann");
  EXPECT_EQ((*game)["loserBoard"][0]["losses"], 1);
  auto chess = core::json::parse(send("GET", "/chess/state")->body);
  ASSERT_TRUE(chess);
  EXPECT_TRUE((*chess)["gameState"].contains("board"));
  EXPECT_TRUE((*chess)["settings"].contains("streamer_color"));

  const std::pair<std::string, std::string> styles[] = {{"style=pink", "pink"},
                                                        {"a=1&style=mono&b=2", "mono"},
                                                        {"style=unknown", "default"},
                                                        {"style=", "default"},
                                                        {"", "default"},
                                                        {"style=caption&style=pink", "caption"}};
  for (const auto& [query, style] : styles) EXPECT_EQ(overlay_server::subtitle_style(query), style) << query;
  EXPECT_EQ(send("GET", "/subtitles/?a=1&style=mono&b=2")->body, fmt::format("<p>mono on {}</p>", port));
  EXPECT_EQ(send("GET", "/subtitles/state")->body,
            overlay_server::get_subtitle_state_json(*core.record<overlay_server::State>().subtitles));

  EXPECT_EQ(app::cursorJson(960, 412.5, -1280, 40), R"({"x":960,"y":412.5,"winX":-1280,"winY":40})");
  auto cursor = core::json::parse(send("GET", "/notifications/cursor")->body);
  ASSERT_TRUE(cursor);
  EXPECT_EQ((*cursor)["winX"], 0);
}

// Each browser source keeps its connection open between polls; none of them holds up the others.
TEST_F(OverlayRoutes, ManyKeepAliveClientsAllGetTheirAnswers) {
  std::vector<std::unique_ptr<httplib::Client>> sources;
  for (int i = 0; i < 20; ++i) {
    sources.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    sources.back()->set_keep_alive(true);
  }
  for (int round = 0; round < 3; ++round) {
    for (auto& source : sources) {
      auto reply = source->Get("/tts/state");
      ASSERT_TRUE(reply) << "round " << round;
      EXPECT_EQ(reply->body, tts::get_tts_state_json(core.record<tts::State>()));
    }
  }
}

// Listens on the port with a fresh socket in a child of this process: either this very program
// waiting for its end, or the same socket handed on to another program.
pid_t holdPort(std::uint16_t port, bool asOtherProgram) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const pid_t child = ::fork();
  if (child != 0) return child;
  // Only calls that are safe after a fork of a threaded process.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(sock, 4) != 0) ::_exit(1);
  if (asOtherProgram) ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
  // A copy that hung on exit: it takes connections into its queue and never answers them.
  ::signal(SIGTERM, SIG_DFL);
  for (;;) ::pause();
}

// Ends the child when a test stops early, so that none is left running.
struct Reaped {
  explicit Reaped(pid_t pid) : pid(pid) {}
  ~Reaped() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // Waits for its end; its wait status.
  int wait() {
    int status = 0;
    ::waitpid(std::exchange(pid, 0), &status, 0);
    return status;
  }
  pid_t pid;
};

bool listening(std::uint16_t port) {
  testing_support::IdleConnection probe(port);
  return probe.connected();
}

struct ScopedEnv {
  ScopedEnv(const char* name, const std::string& value) : name(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name); }
  const char* name;
};

TEST(OverlayServer, FreesItsPortOnlyFromALeftoverCopyAndStartsOnce) {
  testing_support::TempHome home;
  overlay_server::State server;
  std::uint16_t port = 0;
  {
    QTcpServer free;
    ASSERT_TRUE(free.listen(QHostAddress::LocalHost, 0));
    port = free.serverPort();
  }
  ScopedEnv env("CORVULINE_OVERLAY_PORT", std::to_string(port));
  LogCapture logs;

  // Another program holds the port: it keeps running and the start gives up after one retry.
  Reaped other(holdPort(port, true));
  ASSERT_TRUE(waitUntil([&] { return listening(port); }));
  overlay_server::start_overlay_server(server);
  ASSERT_TRUE(waitUntil([&] { return logs.contains("Failed to start overlay server after retry: "); }));
  EXPECT_TRUE(logs.contains("Attempting to free port " + std::to_string(port) + "..."));
  EXPECT_TRUE(waitUntil([&] { return !server.SERVER_RUNNING; }));
  EXPECT_EQ(::kill(other.pid, 0), 0) << "another program's listener is left alone";
  ::kill(other.pid, SIGKILL);
  other.wait();

  // A leftover copy of this program that does not answer holds it: the next URL command asks that
  // copy to end and listens.
  Reaped leftover(holdPort(port, false));
  ASSERT_TRUE(waitUntil([&] { return listening(port); }));
  EXPECT_EQ(overlay_server::get_chat_overlay_url(server), fmt::format("http://localhost:{}/chat", port));
  const int status = leftover.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  ASSERT_TRUE(waitUntil(
      [&] { return logs.contains(fmt::format("🎵 Music overlay available at http://localhost:{}/music", port)); }));
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Get("/timeline/state");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "null");
  EXPECT_EQ(client.Get("/timeline/state", {{"Host", "localhost:9876"}})->status, 403) << "the port in force";

  overlay_server::start_overlay_server(server);
  EXPECT_TRUE(logs.contains("Overlay server already running in this process"));
  EXPECT_EQ(overlay_server::get_music_overlay_url(), fmt::format("http://localhost:{}/music", port));
}

std::uint16_t freePort() {
  QTcpServer free;
  free.listen(QHostAddress::LocalHost, 0);
  return free.serverPort();
}

// Two runs of the program with the same ports: the second never ends a first that serves, and
// runs on without those servers; a first that no longer answers (stopped, so deaf to SIGTERM) is
// ended and the second takes its ports.
TEST(OverlayServer, ASecondCopyEndsOnlyAFirstThatNoLongerAnswers) {
  testing_support::TempHome home;
  const auto overlay = freePort(), watch = freePort();
  ScopedEnv overlayPort("CORVULINE_OVERLAY_PORT", std::to_string(overlay));
  ScopedEnv watchPort("CORVULINE_WATCH_PORT", std::to_string(watch));
  testing_support::Headless first;
  first.call("get_overlay_server_url");
  first.call("get_watch_overlay_url");
  ASSERT_TRUE(first.waitForOutput(fmt::format("Watch server started at http://localhost:{}/watch", watch)));
  ASSERT_TRUE(first.waitForOutput(fmt::format("Overlay server started at http://localhost:{}/overlay", overlay)));

  {
    testing_support::Headless second;
    second.call("get_overlay_server_url");
    second.call("get_watch_overlay_url");
    EXPECT_TRUE(
        second.waitForOutput(fmt::format("overlay_server: Port {} is used by another running Corvuline", overlay)));
    EXPECT_TRUE(
        second.waitForOutput(fmt::format("watch_together: Port {} is used by another running Corvuline", watch)));
    EXPECT_EQ(::kill(static_cast<pid_t>(first.pid()), 0), 0);
    EXPECT_TRUE(overlay_server::answers_http(overlay, std::chrono::seconds(2)));
    EXPECT_TRUE(overlay_server::answers_http(watch, std::chrono::seconds(2)));
    EXPECT_TRUE(second.call("get_music_overlay_url").starts_with("ok ")) << "the second runs on";
  }

  ::kill(static_cast<pid_t>(first.pid()), SIGSTOP);
  testing_support::Headless third;
  third.call("get_overlay_server_url");
  EXPECT_TRUE(first.endedBySignal(std::chrono::seconds(15)));
  EXPECT_TRUE(third.waitForOutput(fmt::format("Overlay server started at http://localhost:{}/overlay", overlay)));
  EXPECT_TRUE(overlay_server::answers_http(overlay, std::chrono::seconds(2)));
}

TEST(OverlayServer, ReadsOnlyListeningSocketsOfThePortFromTheTables) {
  // Port 9876 is 2694 in hex; state 0A is LISTEN, 01 an open connection.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:2694 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
      "   1: 0100007F:2694 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 4243 1 0\n"
      "   2: 0100007F:C351 0100007F:2694 01 00000000:00000000 00:00000000 00000000  1000        0 4244 1 0\n"
      "   3: 0100007F:2695 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4245 1 0\n"
      "   4: garbage\n";
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:2694 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1000        0 5151 1 0\n";
  EXPECT_EQ(overlay_server::listening_inodes(tcp, 9876), (std::set<std::uint64_t>{4242}));
  EXPECT_EQ(overlay_server::listening_inodes(tcp6, 9876), (std::set<std::uint64_t>{5151}));
  EXPECT_TRUE(overlay_server::listening_inodes(tcp, 80).empty());
}

}  // namespace
