#include <gtest/gtest.h>

#include <QTcpServer>

#include <regex>
#include <thread>

#include "app/program.h"
#include "peers/settings.h"
#include "peers/twitch/api.h"
#include "peers/twitch/oauth.h"
#include "fakes/twitch/server.h"
#include "platform/secrets.h"
#include "peers/twitch/state.h"
#include "support/ports.h"
#include "support/browser.h"
#include "support/status_events.h"
#include "support/support.h"

namespace {

using testing_support::call;
using testing_support::LogCapture;
using testing_support::TempHome;

constexpr const char* kStreamerStatus =
    R"({"connected":true,"authenticated":true,"user_id":"123","user_name":"Streamer","channel_id":"123","broadcaster_type":"partner"})";
constexpr const char* kSignedOut =
    R"({"connected":false,"authenticated":false,"user_id":null,"user_name":null,"channel_id":null,"broadcaster_type":null})";
constexpr const char* kUnreachable =
    R"({"connected":false,"authenticated":false,"user_id":null,"user_name":null,"channel_id":null,"broadcaster_type":null,"unreachable":true})";
constexpr const char* kBotSignedOut = R"({"connected":false,"user_name":null,"user_id":null})";
constexpr const char* kUsers = "/helix/users";

using testing_support::portFree;

class TwitchSession : public ::testing::Test {
 public:
  void SetUp() override {
    secrets::install(std::make_shared<secrets::MemoryStore>());
    setenv("CORVULINE_HELIX_URL", fake.baseUrl().c_str(), 1);
    setenv("CORVULINE_TWITCH_ID_URL", fake.baseUrl().c_str(), 1);
    fake.addToken("tok-streamer", {"123", "streamer", "Streamer", "partner"});
    fake.addToken("tok-bot", {"9", "botty", "Botty", ""});
    fake.grantOnAuthorize("tok-streamer");
    // The browser: follows the authorize address as a streamer who agrees would.
    core.record<twitch::SharedState>().sign_in->hooks.openBrowser = [this](const std::string& url) -> core::Result<> {
      opened.push_back(url);
      browsers.emplace_back([this, url] {
        auto outcome = testing_support::browseSignIn(url);
        std::lock_guard lk(m);
        browserOutcomes.push_back(outcome);
      });
      return {};
    };
  }
  void TearDown() override {
    for (auto& b : browsers) b.join();
    unsetenv("CORVULINE_HELIX_URL");
    unsetenv("CORVULINE_TWITCH_ID_URL");
  }
  void saveStreamer(const std::string& token) {
    ASSERT_TRUE(testing_support::run(settings::save_twitch_settings({token, "123", "Streamer"})));
  }
  std::optional<settings::TwitchSettings> savedStreamer() {
    auto loaded = testing_support::run(settings::load_settings());
    return loaded ? loaded->twitch : std::nullopt;
  }

  TempHome home;
  fakes::TwitchFake fake{std::string(twitch::CLIENT_ID)};
  app::Program core;
  std::vector<std::string> opened;
  std::vector<std::thread> browsers;
  std::mutex m;
  std::vector<std::string> browserOutcomes;
};

TEST_F(TwitchSession, BroadcasterSignsInIsSavedRestoredAndSignedOut) {
  LogCapture logs;
  auto reply = call(core, "connect_twitch");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, kStreamerStatus);
  EXPECT_EQ(call(core, "get_twitch_status").json, kStreamerStatus);
  auto session = core.record<twitch::SharedState>().snapshot();
  EXPECT_EQ(session.access_token, "tok-streamer");
  auto saved = savedStreamer();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->access_token, "tok-streamer");
  EXPECT_EQ(saved->user_id, "123");
  EXPECT_EQ(saved->user_name, "Streamer");
  // The look-up carried the token and the client id, as the service demands.
  auto seen = fake.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().authorization, "Bearer tok-streamer");
  EXPECT_EQ(seen.back().clientId, twitch::CLIENT_ID);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("tok-streamer"), std::string::npos) << line;

  // A fresh start restores from the file: ids from the file, no channel id in the answer.
  app::Program restarted;
  EXPECT_EQ(
      call(restarted, "restore_twitch").json,
      R"({"connected":true,"authenticated":true,"user_id":"123","user_name":"Streamer","channel_id":null,"broadcaster_type":"partner"})");
  EXPECT_EQ(call(restarted, "get_twitch_status").json, kStreamerStatus);

  EXPECT_EQ(call(restarted, "disconnect_twitch").json, "true");
  EXPECT_EQ(call(restarted, "disconnect_twitch").json, "true");
  EXPECT_EQ(call(restarted, "get_twitch_status").json, kSignedOut);
  EXPECT_FALSE(savedStreamer());
  EXPECT_EQ(call(restarted, "restore_twitch").json, kSignedOut);
}

// The pages hear of every change of either sign-in with the record its status command answers,
// once per change.
TEST_F(TwitchSession, EachChangeOfTheSessionAndTheBotReachesThePages) {
  testing_support::StatusEvents session(core, "twitch-status-changed");
  testing_support::StatusEvents bot(core, "twitch-bot-status-changed");
  ASSERT_TRUE(call(core, "connect_twitch").ok);
  EXPECT_TRUE(session.reach(core::json::parse(kStreamerStatus).value()));
  // A restore of the same session changes nothing the pages have.
  EXPECT_TRUE(call(core, "restore_twitch").ok);
  testing_support::spin(std::chrono::milliseconds(50));
  EXPECT_EQ(session.texts(), std::vector<std::string>{kStreamerStatus});

  // Restored in a fresh start, the session is announced as get_twitch_status has it, channel id
  // included, not as the restore answers.
  app::Program restarted;
  testing_support::StatusEvents restoredSession(restarted, "twitch-status-changed");
  EXPECT_TRUE(call(restarted, "restore_twitch").ok);
  EXPECT_TRUE(restoredSession.reach(core::json::parse(kStreamerStatus).value()));
  EXPECT_TRUE(call(restarted, "disconnect_twitch").ok);
  EXPECT_TRUE(restoredSession.reach(core::json::parse(kSignedOut).value()));

  fake.grantOnAuthorize("tok-bot");
  ASSERT_TRUE(call(core, "connect_twitch_bot").ok);
  const auto botty = core::json::parse(R"({"connected":true,"user_name":"Botty","user_id":"9"})").value();
  EXPECT_TRUE(bot.reach(botty));
  EXPECT_EQ(call(core, "get_twitch_bot_status").json, core::json::dump(botty));
  EXPECT_TRUE(call(core, "disconnect_twitch_bot").ok);
  EXPECT_TRUE(bot.reach(core::json::parse(kBotSignedOut).value()));
  EXPECT_EQ(bot.seen.size(), 2u);
}

TEST_F(TwitchSession, RestoreForgetsOnlyWhatTheServiceRefused) {
  struct Case {
    const char* what;
    std::function<void(fakes::TwitchFake&)> arrange;
    std::string token;
    bool connected;
    bool keptSaved;
    const char* broadcasterType;
  };
  const Case cases[] = {
      {"valid", [](auto&) {}, "tok-streamer", true, true, "partner"},
      {"401 unknown token", [](auto&) {}, "tok-expired", false, false, ""},
      {"503", [](auto& f) { f.answer("GET", kUsers, 503, R"({"error":"Service Unavailable"})"); }, "tok-streamer",
       false, true, ""},
      {"429", [](auto& f) { f.answer("GET", kUsers, 429, R"({"error":"Too Many Requests"})"); }, "tok-streamer", false,
       true, ""},
      {"another account",
       [](auto& f) { f.answer("GET", kUsers, 200, R"({"data":[{"id":"999","login":"x","display_name":"X"}]})"); },
       "tok-streamer", false, false, ""},
      {"empty data", [](auto& f) { f.answer("GET", kUsers, 200, R"({"data":[]})"); }, "tok-streamer", true, true, ""},
      {"unreadable body", [](auto& f) { f.answer("GET", kUsers, 200, "<html>"); }, "tok-streamer", true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.clearAnswers();
    c.arrange(fake);
    saveStreamer(c.token);
    app::Program fresh;
    auto reply = call(fresh, "restore_twitch");
    ASSERT_TRUE(reply.ok);
    auto status = core::json::parse(reply.json).value();
    EXPECT_EQ(status["connected"], c.connected);
    if (c.connected) {
      EXPECT_EQ(status["broadcaster_type"], c.broadcasterType);
      EXPECT_EQ(fresh.record<twitch::SharedState>().snapshot().access_token, c.token);
    } else {
      // A server error is Twitch not answering: the answer says so.
      EXPECT_EQ(reply.json, std::string_view(c.what) == "503" ? kUnreachable : kSignedOut);
      EXPECT_FALSE(fresh.record<twitch::SharedState>().snapshot().access_token);
    }
    EXPECT_EQ(savedStreamer().has_value(), c.keptSaved);
  }

  // No connection at all proves nothing: the saved sign-in stays.
  fake.clearAnswers();
  saveStreamer("tok-streamer");
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  auto deadPort = closed.serverPort();
  closed.close();
  setenv("CORVULINE_HELIX_URL", fmt::format("http://127.0.0.1:{}", deadPort).c_str(), 1);
  app::Program offline;
  EXPECT_EQ(call(offline, "restore_twitch").json, kUnreachable);
  EXPECT_TRUE(savedStreamer());
  EXPECT_EQ(call(offline, "restore_twitch_bot").json, kBotSignedOut);
}

// Twitch refusing the saved token signs out. Twitch not answering (a server error, no answer
// within the check's time-out) keeps the sign-in, says so on the answer and the status, and the
// check is tried again 30 s later until Twitch answers; the retry that finds the sign-in good
// takes it up and starts what a good restore at start-up starts, once.
TEST_F(TwitchSession, ARestoreTwitchDidNotAnswerIsTriedAgainUntilItAnswers) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const auto silentUrl = fmt::format("http://127.0.0.1:{}", silent.serverPort());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool unreachable;
  };
  const Case cases[] = {
      {"401", [&] { saveStreamer("tok-expired"); }, false},
      {"500", [&] { fake.answer("GET", kUsers, 500, R"({"error":"Internal Server Error"})"); }, true},
      {"no answer", [&] { setenv("CORVULINE_HELIX_URL", silentUrl.c_str(), 1); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core::TestClock clock;
    fake.clearAnswers();
    saveStreamer("tok-streamer");
    c.arrange();
    app::Program fresh;
    int restored = 0;
    fresh.record<twitch::SharedState>().restore_retry->on_restored = [&] { ++restored; };
    testing_support::StatusEvents pages(fresh, "twitch-status-changed");
    fake.clearRequests();
    std::optional<app::Reply> reply;
    fresh.invoke("restore_twitch", "{}", [&](app::Reply r) { reply = std::move(r); });
    ASSERT_TRUE(testing_support::waitUntil([&] { return reply || silent.hasPendingConnections(); }));
    if (!reply) clock.advance(std::chrono::seconds(30));  // the check's time-out
    ASSERT_TRUE(testing_support::waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->json, c.unreachable ? kUnreachable : kSignedOut);
    EXPECT_EQ(savedStreamer().has_value(), c.unreachable);
    EXPECT_EQ(call(fresh, "get_twitch_status").json, c.unreachable ? kUnreachable : kSignedOut);

    // Twitch answers again; only a kept sign-in is tried, 30 s after the first check.
    fake.clearAnswers();
    setenv("CORVULINE_HELIX_URL", fake.baseUrl().c_str(), 1);
    const auto asked = fake.requests().size();
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(testing_support::loopTurns());
    EXPECT_EQ(fake.requests().size(), asked);
    clock.advance(std::chrono::seconds(1));
    if (c.unreachable) {
      ASSERT_TRUE(testing_support::waitUntil([&] { return restored == 1; }));
      EXPECT_EQ(call(fresh, "get_twitch_status").json, kStreamerStatus);
      EXPECT_TRUE(pages.reach(core::json::parse(kStreamerStatus).value()));
      EXPECT_EQ(core::json::dump(pages.seen.front()), kUnreachable);
    }
    clock.advance(std::chrono::minutes(10));
    EXPECT_TRUE(testing_support::loopTurns());
    EXPECT_EQ(fake.requests().size(), asked + (c.unreachable ? 1 : 0));
    EXPECT_EQ(restored, c.unreachable ? 1 : 0);
  }
}

// While Twitch does not answer, the checks come 30 s apart, then each wait doubles up to 5
// minutes; a sign-out ends them.
TEST_F(TwitchSession, TheRetriesBackOffToFiveMinutesAndASignOutEndsThem) {
  core::TestClock clock;
  LogCapture logs;
  saveStreamer("tok-streamer");
  fake.answer("GET", kUsers, 503, R"({"error":"Service Unavailable"})");
  app::Program fresh;
  fresh.record<twitch::SharedState>().restore_retry->on_restored = [] { ADD_FAILURE() << "Twitch never answered"; };
  const auto checks = [&] {
    const auto lines = logs.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Could not check the saved Twitch session: 503 Service Unavailable") != std::string::npos;
    });
  };
  EXPECT_EQ(call(fresh, "restore_twitch").json, kUnreachable);
  ASSERT_EQ(checks(), 1);
  long expected = 1;
  for (const int wait : {30, 60, 120, 240, 300, 300}) {
    SCOPED_TRACE(wait);
    clock.advance(std::chrono::seconds(wait - 1));
    EXPECT_TRUE(testing_support::loopTurns());
    EXPECT_EQ(checks(), expected);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(testing_support::waitUntil([&] { return checks() == expected + 1; }));
    ++expected;
  }
  EXPECT_EQ(call(fresh, "disconnect_twitch").json, "true");
  EXPECT_EQ(call(fresh, "get_twitch_status").json, kSignedOut);
  clock.advance(std::chrono::minutes(30));
  EXPECT_TRUE(testing_support::loopTurns());
  EXPECT_EQ(checks(), expected);
}

// Without a credential store the sign-in is kept in the owner-only settings file, so a restart
// finds it; a restore whose token cannot be read back sends nothing and keeps what is saved.
TEST_F(TwitchSession, ASignInSurvivesARestartWithoutACredentialStore) {
  auto absent = std::make_shared<secrets::MemoryStore>();
  absent->setReachable(false);
  secrets::install(absent);
  ASSERT_TRUE(call(core, "connect_twitch").ok);
  testing_support::run(secrets::settled());
  const auto file = settings::get_settings_path().value();
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  secrets::install(absent);
  app::Program restarted;
  fake.clearRequests();
  EXPECT_EQ(
      call(restarted, "restore_twitch").json,
      R"({"connected":true,"authenticated":true,"user_id":"123","user_name":"Streamer","channel_id":null,"broadcaster_type":"partner"})");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].authorization, "Bearer tok-streamer");
}

TEST_F(TwitchSession, ARestoreWithoutItsTokenSendsNothingAndKeepsTheSignIn) {
  auto store = std::make_shared<secrets::MemoryStore>();
  secrets::install(store);
  saveStreamer("tok-streamer");
  ASSERT_TRUE(testing_support::run(settings::save_twitch_bot_settings({"tok-bot", "9", "Botty"})));
  testing_support::run(secrets::settled());
  ASSERT_EQ(testing_support::slurp(settings::get_settings_path().value()).find("tok-"), std::string::npos);

  // The next start finds the store gone: the file's empty texts are all there is.
  store->setReachable(false);
  secrets::install(store);
  app::Program restarted;
  fake.clearRequests();
  EXPECT_EQ(call(restarted, "restore_twitch").json, kSignedOut);
  EXPECT_EQ(call(restarted, "restore_twitch_bot").json, kBotSignedOut);
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_FALSE(restarted.record<twitch::SharedState>().snapshot().access_token);

  // Once the store is back, the same sign-in restores.
  store->setReachable(true);
  secrets::install(store);
  app::Program later;
  EXPECT_EQ(core::json::parse(call(later, "restore_twitch").json).value()["connected"], true);
  EXPECT_EQ(call(later, "restore_twitch_bot").json, R"({"connected":true,"user_name":"Botty","user_id":"9"})");
}

// Whatever reaches the listener before the browser (another site's image, a request for another
// host, a crowd of idle connections) is turned away, and the real redirect still signs in.
TEST_F(TwitchSession, TheRedirectGetsThroughStrayRequestsAndIdleConnections) {
  auto browse = core.record<twitch::SharedState>().sign_in->hooks.openBrowser;
  std::vector<std::unique_ptr<testing_support::IdleConnection>> crowd;
  std::vector<int> strayStatuses;
  core.record<twitch::SharedState>().sign_in->hooks.openBrowser = [&](const std::string& url) -> core::Result<> {
    std::smatch port;
    std::regex_search(url, port, std::regex("localhost%3A([0-9]+)"));
    const int listener = std::stoi(port[1]);
    httplib::Client stray("127.0.0.1", listener);
    auto image = stray.Get("/x.png");
    strayStatuses.push_back(image ? image->status : 0);
    auto rebound = stray.Get("/auth/callback", {{"Host", fmt::format("attacker.example:{}", listener)}});
    strayStatuses.push_back(rebound ? rebound->status : 0);
    for (int i = 0; i < 200; ++i) crowd.push_back(std::make_unique<testing_support::IdleConnection>(listener));
    return browse(url);
  };
  LogCapture logs;
  auto reply = call(core, "connect_twitch");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, kStreamerStatus);
  EXPECT_EQ(strayStatuses, (std::vector<int>{404, 403}));

  // The log shows the authorize address without the value that makes a token request count.
  ASSERT_EQ(opened.size(), 1u);
  std::smatch state;
  ASSERT_TRUE(std::regex_search(opened[0], state, std::regex("&state=([0-9a-f]+)")));
  EXPECT_TRUE(logs.contains("&state=***"));
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(state[1].str()), std::string::npos) << line;
}

TEST_F(TwitchSession, BotSignsInWithForcedVerificationAndRestoresOnlyAValidToken) {
  fake.grantOnAuthorize("tok-bot");
  auto reply = call(core, "connect_twitch_bot");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"({"connected":true,"user_name":"Botty","user_id":"9"})");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("&scope=chat:read%20chat:edit&state="), std::string::npos);
  EXPECT_TRUE(opened[0].ends_with("&force_verify=true"));
  EXPECT_FALSE(core.record<twitch::SharedState>().snapshot().access_token);  // the bot is not the session
  EXPECT_EQ(call(core, "get_twitch_bot_status").json, R"({"connected":true,"user_name":"Botty","user_id":"9"})");
  EXPECT_EQ(call(core, "restore_twitch_bot").json, R"({"connected":true,"user_name":"Botty","user_id":"9"})");

  fake.answer("GET", kUsers, 503, "");
  EXPECT_EQ(call(core, "restore_twitch_bot").json, kBotSignedOut);
  EXPECT_TRUE(testing_support::run(settings::get_twitch_bot_settings()));
  fake.clearAnswers();
  fake.answer("GET", kUsers, 401, R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})");
  EXPECT_EQ(call(core, "restore_twitch_bot").json, kBotSignedOut);
  EXPECT_FALSE(testing_support::run(settings::get_twitch_bot_settings()));

  EXPECT_EQ(call(core, "disconnect_twitch_bot").json, "true");
  EXPECT_EQ(call(core, "get_twitch_bot_status").json, kBotSignedOut);
}

TEST_F(TwitchSession, FailedSignInsEndWithTheirTextAndFreeThePort) {
  struct Case {
    const char* what;
    std::function<void(TwitchSession&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"streamer declines", [](TwitchSession& t) { t.fake.declineOnAuthorize(true); },
       R"("The user denied you access")"},
      {"no user data", [](TwitchSession& t) { t.fake.answer("GET", kUsers, 200, R"({"data":[]})"); },
       R"("No user data returned")"},
      {"unknown token", [](TwitchSession& t) { t.fake.grantOnAuthorize("tok-forged"); },
       R"("Twitch API error 401 Unauthorized: Invalid OAuth token")"},
      {"unreadable user", [](TwitchSession& t) { t.fake.answer("GET", kUsers, 200, R"({"data":[{"id":"1"}]})"); },
       R"("Failed to parse user response: missing field `login`")"},
      {"no browser",
       [](TwitchSession& t) {
         t.core.record<twitch::SharedState>().sign_in->hooks.openBrowser = [](const std::string&) -> core::Result<> {
           return core::fail("no handler");
         };
       },
       R"("Failed to open browser: no handler")"},
      {"nobody answers",
       [](TwitchSession& t) {
         t.core.record<twitch::SharedState>().sign_in->hooks.openBrowser = [](const std::string&) -> core::Result<> {
           return {};
         };
         t.core.record<twitch::SharedState>().sign_in->hooks.waitLimit = std::chrono::milliseconds(200);
       },
       R"("OAuth timeout - please try again")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.grantOnAuthorize("tok-streamer");
    c.arrange(*this);
    auto reply = call(core, "connect_twitch");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.error);
    EXPECT_TRUE(portFree(twitch::kRedirectPorts[0]));
    EXPECT_EQ(call(core, "get_twitch_status").json, kSignedOut);
    EXPECT_FALSE(savedStreamer());
    fake.declineOnAuthorize(false);
    fake.clearAnswers();
  }
}

// Two clicks on Connect: the first sign-in gives way at once; its tab, completed later, hears that
// it was replaced, and its listener goes when its time limit ends.
TEST_F(TwitchSession, AnOverlappingSignInCancelsTheEarlierOne) {
  auto browse = core.record<twitch::SharedState>().sign_in->hooks.openBrowser;
  core.record<twitch::SharedState>().sign_in->hooks.waitLimit = std::chrono::milliseconds(2500);
  std::string firstUrl;
  core.record<twitch::SharedState>().sign_in->hooks.openBrowser = [&](const std::string& url) -> core::Result<> {
    firstUrl = url;
    return {};
  };
  std::optional<app::Reply> first;
  core.invoke("connect_twitch", "{}", [&](app::Reply r) { first = std::move(r); });
  // The command runs up to its wait before invoke returns.
  ASSERT_FALSE(firstUrl.empty());
  ASSERT_FALSE(first);

  core.record<twitch::SharedState>().sign_in->hooks.openBrowser = browse;
  fake.grantOnAuthorize("tok-bot");
  auto bot = call(core, "connect_twitch_bot");
  EXPECT_TRUE(bot.ok) << bot.json;
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->ok);
  EXPECT_EQ(first->json, R"("OAuth cancelled")");

  EXPECT_EQ(testing_support::browseSignIn(firstUrl), fmt::format("409 {}", twitch::kReplacedText));
  EXPECT_FALSE(core.record<twitch::SharedState>().snapshot().access_token);
  // Both listeners are gone once the first one's time is up.
  testing_support::run(core::sleep(std::chrono::milliseconds(2600)));
  for (auto port : twitch::kRedirectPorts) EXPECT_TRUE(portFree(port)) << port;
}

// A forged or stale answer (another sign-in's state, or none) at the listener of the waiting
// sign-in is refused, the browser showing the reason, and the sign-in waits on: the right answer
// after it signs in, for the broadcaster and the bot alike.
TEST_F(TwitchSession, AForgedAnswerIsRefusedAndTheRightOneAfterItSignsIn) {
  struct Case {
    const char* command;
    const char* state;  // what the forged answer carries in place of this sign-in's state
    const char* token;
    const char* status;
  };
  const Case cases[] = {
      {"connect_twitch", "0123abcd", "tok-streamer", kStreamerStatus},
      {"connect_twitch", "", "tok-streamer", kStreamerStatus},
      {"connect_twitch_bot", "0123abcd", "tok-bot", R"({"connected":true,"user_name":"Botty","user_id":"9"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} with state '{}'", c.command, c.state));
    browserOutcomes.clear();
    fake.grantOnAuthorize(c.token);
    core.record<twitch::SharedState>().sign_in->hooks.openBrowser = [&](const std::string& url) -> core::Result<> {
      const auto forged = std::regex_replace(url, std::regex("&state=[0-9a-f]+"), std::string("&state=") + c.state);
      browsers.emplace_back([this, forged, url] {
        auto first = testing_support::browseSignIn(forged);
        auto second = testing_support::browseSignIn(url);
        std::lock_guard lk(m);
        browserOutcomes = {first, second};
      });
      return {};
    };
    LogCapture logs;
    auto reply = call(core, c.command);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, c.status);
    for (auto& b : browsers) b.join();
    browsers.clear();
    EXPECT_EQ(browserOutcomes, (std::vector<std::string>{fmt::format("409 {}", twitch::kMismatchText), "200 OK"}));
    EXPECT_TRUE(logs.contains("Refused a sign-in answer without this sign-in's state"));
  }
  EXPECT_EQ(savedStreamer()->access_token, "tok-streamer");
  EXPECT_TRUE(testing_support::run(settings::get_twitch_bot_settings()));
  for (auto port : twitch::kRedirectPorts) EXPECT_TRUE(portFree(port)) << port;
}

}  // namespace
