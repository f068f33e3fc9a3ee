// The chat sending connection against the loopback chat server on the test clock: the account it
// signs in with, what it writes, its keep-alive, reconnects and back-offs, and the chat connection
// commands of the page.
#include <gtest/gtest.h>

#include <QTcpServer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chat/store.h"
#include "peers/settings.h"
#include "peers/twitch/api.h"
#include "features/twitch_chat/lines.h"
#include "features/twitch_chat/send.h"
#include "features/wordle/game.h"
#include "core/async.h"
#include "core/clock.h"
#include "fakes/irc/server.h"
#include "fakes/twitch/server.h"
#include "features/chat/state.h"
#include "features/twitch_chat/state.h"
#include "features/wordle/state.h"
#include "peers/twitch/state.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using testing_support::call;
using testing_support::run;
using testing_support::waitUntil;

// Runs chat_lines alone, with no connection, on a table of texts and the lines each must give. The
// send tests further down rely on the same rules when they count PRIVMSG lines.
TEST(ChatSenderLines, EveryValueStaysOneLineAndLongTextIsCutAtSpaces) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string word(100, 'w');
  std::string sevenHundred;
  // Seven words of 99 letters and six spaces make 7 * 99 + 6 = 699. The fifth space sits at index
  // 499, so the first line ends after 499 characters and the second starts at index 500; the space
  // at the cut belongs to neither.
  for (int i = 0; i < 7; ++i) sevenHundred += (i ? " " : "") + word.substr(0, 99);  // 699 characters
  const std::string emoji = "🎮";                                                    // two UTF-16 units: never split
  // A whole run of line breaks becomes one space, a NUL is dropped, and a text with nothing left
  // gives no line at all. Without a space to cut at, 600 characters split hard at 500. With 499
  // letters before it the emoji would end at unit 501, so it moves whole to the second line. The
  // NUL case passes its length, 7, because a plain C string would end at the NUL.
  const std::vector<Case> cases = {
      {"hi", {"hi"}},
      {"a\r\nJOIN #x", {"a JOIN #x"}},
      {"a\n\r\n\rb\rc", {"a b c"}},
      {std::string("nul\0led", 7), {"nulled"}},
      {"", {}},
      {"\r\n", {}},
      {sevenHundred, {sevenHundred.substr(0, 499), sevenHundred.substr(500)}},
      {std::string(600, 'x'), {std::string(500, 'x'), std::string(100, 'x')}},
      {std::string(499, 'x') + emoji, {std::string(499, 'x'), emoji}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(twitch_chat::chat_lines(c.text), c.lines);
  }
}

// Joins a real Program to a loopback IRC server and a clock that moves when a test advances it.
// Tests drive the sender through the shared record irc(), then compare what the server logged and
// what the status says. Back-offs and keep-alives therefore last no real time, but a test must
// advance the clock to get past them.
class ChatSender : public ::testing::Test {
 protected:
  // The server's port is known once the fixture's members exist, so the address is set here. It is
  // looked up when a connection is made, not when the program is built, which is why
  // refuseReconnects can change it in the middle of a test.
  void SetUp() override {
    setenv("CORVULINE_IRC_URL", fake.url().c_str(), 1);
    fake.addToken("t", "streamerx");
  }
  // The sender is dropped while the program and the server still exist. The environment belongs to
  // the whole process, so both addresses are cleared for the next test, including the Helix one
  // that just some tests set.
  void TearDown() override {
    twitch_chat::forget_chat_sender_of(irc());
    unsetenv("CORVULINE_IRC_URL");
    unsetenv("CORVULINE_HELIX_URL");
  }

  twitch_chat::SharedState& irc() { return core->record<twitch_chat::SharedState>(); }
  twitch_chat::ChatBotStatus status() { return twitch_chat::bot_status(irc()); }
  // The status as JSON text, so that one comparison covers the three fields, their order and a
  // null error.
  std::string statusJson() { return core::json::dump(core::json::write(twitch_chat::bot_status(irc()))); }

  // The sender joined to the streamer's channel as `user`.
  void startSender(std::string token = "t", std::string user = "StreamerX") {
    // spawn_chat_sender is given the channel as an argument, but sending depends on this field:
    // with it reset, a line is given up even though the connection is ready.
    irc().CHAT_CHANNEL = "streamerx";
    run(twitch_chat::spawn_chat_sender(token, user, "streamerx", irc(),
                                       core->record<twitch::SharedState>().helix_limiter));
    // Waits for the ready flag, so that a test can compare the login lines or send straight after.
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(waitUntil([this] { return twitch_chat::bot_status(irc()).ready; }));
  }
  std::vector<std::string> logged(int connection) const {
    std::vector<std::string> out;
    // The server's log puts the connection's number and a space before each line. The space is
    // part of the prefix, so connection 1 does not also match the lines of connection 10.
    const auto prefix = std::to_string(connection) + " ";
    for (const auto& l : fake.log())
      if (l.starts_with(prefix)) out.push_back(l.substr(prefix.size()));
    return out;
  }
  // Collects the chat lines of all connections in the order the server logged them. In "2 PRIVMSG
  // #streamerx :hi" the match is at index 1, and cutting from index 2 drops the connection's
  // number.
  std::vector<std::string> privmsgs() const {
    std::vector<std::string> out;
    for (const auto& l : fake.log())
      if (auto at = l.find(" PRIVMSG "); at != std::string::npos) out.push_back(l.substr(at + 1));
    return out;
  }
  // Sends without waiting; the flag is set once the send has given its outcome.
  std::shared_ptr<bool> sendLater(std::string text) {
    // The flag is shared between the test and the background send, so it stays valid whichever of
    // them ends first.
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing and gets its values as parameters, because parameters live in
    // the coroutine's own frame. Captures would live in the temporary lambda, which is gone once
    // this statement ends, while the send may still be waiting.
    core::spawn(
        [](std::shared_ptr<twitch_chat::ChatSender> sender, std::string text,
           std::shared_ptr<bool> done) -> QCoro::Task<> {
          auto pendingSendChatMessage = twitch_chat::send_chat_message(std::move(sender), std::move(text));
          co_await std::move(pendingSendChatMessage);
          *done = true;
        }(irc().sender, std::move(text), done),
        "test send");
    return done;
  }
  // A chat host the sender may not reach in the clear fails every connection at once, so that an
  // attempt's count, its failure and the start of its back-off come in one step.
  void refuseReconnects(bool refusing) {
    setenv("CORVULINE_IRC_URL", refusing ? "irc://irc.example.net:6667" : fake.url().c_str(), 1);
  }
  // Takes the connection out from under the sender, as a lost connection leaves it.
  void loseWriter() {
    auto s = irc().sender;
    // The writer is already null when close() runs, so anything the close sets off finds no
    // writer. The local pointer s keeps the sender alive through these steps.
    if (auto line = std::exchange(s->CHAT_WRITER, nullptr)) line->close();
    s->CHAT_BOT_READY = false;
  }
  // Walks the clock through back-offs: `reached(n)` tells that n attempts have ended (the last
  // one: that the send has given up). Each wait is checked to last exactly as long as given.
  void expectBackoffs(const std::vector<int>& waits, const std::function<bool(std::size_t)>& reached) {
    // For a wait of 200 ms the clock goes 199 ms, the next attempt must not have ended, and then
    // the last millisecond is added. The attempt has to be over before the clock moves, or the
    // time would pass before its back-off had begun. After the last wait nothing is checked here,
    // so the caller waits for the outcome itself.
    for (std::size_t i = 0; i < waits.size(); ++i) {
      ASSERT_TRUE(waitUntil([&] { return reached(i + 1); })) << "attempt " << i + 1;
      clock.advance(std::chrono::milliseconds(waits[i] - 1));
      // Gives the event loop a moment to run whatever is due; without it, a wait that ended early
      // would go unseen by the check below.
      testing_support::spin(20ms);
      ASSERT_FALSE(reached(i + 2)) << "wait " << waits[i] << " ended early";
      clock.advance(1ms);
    }
  }

  // The order of these members matters: the program is built last, when the clock, the temporary
  // home and the server are in place, and is destroyed first, while they still exist.
  core::TestClock clock;
  testing_support::TempHome home;
  fakes::FakeIrc fake;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST_F(ChatSender, SignsInWithoutCapabilitiesWritesLinesAndKeepsAlive) {
  EXPECT_EQ(statusJson(), R"({"ready":false,"reconnect_count":0,"last_error":null})");
  startSender();
  // The exact list also proves that no capability request goes out before, between or after the
  // three login lines.
  EXPECT_EQ(logged(1), (std::vector<std::string>{"PASS oauth:t", "NICK streamerx", "JOIN #streamerx"}));
  EXPECT_EQ(statusJson(), R"({"ready":true,"reconnect_count":0,"last_error":null})");
  EXPECT_FALSE(irc().sender->USING_BOT_ACCOUNT);

  run(twitch_chat::send_chat_message(irc().sender, "hi"));
  // Line breaks in a value become a space, so no text can add a command; over 500 characters goes
  // as two lines (the server drops longer ones without a word).
  run(twitch_chat::send_chat_message(irc().sender, "a\r\nJOIN #x"));
  // The text has 701 characters and a single space at index 300, so it is cut there into 300 and
  // 400 rather than at 500. With the two short sends that makes the four lines awaited next.
  run(twitch_chat::send_chat_message(irc().sender, std::string(300, 'y') + " " + std::string(400, 'z')));
  ASSERT_TRUE(waitUntil([&] { return privmsgs().size() == 4; }));
  EXPECT_EQ(privmsgs(), (std::vector<std::string>{"PRIVMSG #streamerx :hi", "PRIVMSG #streamerx :a JOIN #x",
                                                  "PRIVMSG #streamerx :" + std::string(300, 'y'),
                                                  "PRIVMSG #streamerx :" + std::string(400, 'z')}));

  // The server's PING is answered; the keep-alive's own PING goes out 60 s after ready.
  fake.ping();
  ASSERT_TRUE(waitUntil([&] { return logged(1).size() == 8; }));
  EXPECT_EQ(logged(1).back(), "PONG :tmi.twitch.tv");
  // The clock has not moved since the sender became ready, so 59 s must bring nothing and one
  // second more must bring the PING.
  clock.advance(59s);
  testing_support::spin(20ms);
  EXPECT_EQ(logged(1).size(), 8u);
  clock.advance(1s);
  ASSERT_TRUE(waitUntil([&] { return logged(1).size() == 9; }));
  EXPECT_EQ(logged(1).back(), "PING :keepalive");
  EXPECT_EQ(fake.open(), 1);  // the answered PING kept it open
}

TEST_F(ChatSender, SendsAsTheBotOnlyWhenTwitchAcceptsItsToken) {
  fakes::TwitchFake helix{std::string(twitch::CLIENT_ID)};
  helix.addToken("bot-token", {"2002", "helperbot", "HelperBot", ""});
  setenv("CORVULINE_HELIX_URL", helix.baseUrl().c_str(), 1);
  fake.addToken("bot-token", "helperbot");
  // The chat server takes the old token as well, while the Helix fake does not know it. A sender
  // that skipped the Helix check would therefore sign in as helperbot and fail the expected login,
  // instead of falling back because of the chat server.
  fake.addToken("old-bot-token", "helperbot");
  struct Case {
    std::optional<std::string> botToken;
    std::vector<std::string> login;
    bool usingBot;
    std::string log;
  };
  // The case without a bot must come first: the bot settings are saved in the test's home and stay
  // there for the cases after it.
  const std::vector<Case> cases = {
      {std::nullopt, {"PASS oauth:t", "NICK streamerx", "JOIN #streamerx"}, false, ""},
      {"old-bot-token",
       {"PASS oauth:t", "NICK streamerx", "JOIN #streamerx"},
       false,
       "[Chat] Bot token invalid or expired, falling back to main account"},
      {"bot-token",
       {"PASS oauth:bot-token", "NICK helperbot", "JOIN #streamerx"},
       true,
       "[Chat] Using bot account 'HelperBot' for sending messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.botToken.value_or("no bot"));
    if (c.botToken) {
      ASSERT_TRUE(run(settings::save_twitch_bot_settings({*c.botToken, "2002", "HelperBot"})));
    }
    // The sender of the case before is dropped so that this one signs in afresh. Connections are
    // numbered from 1 as they are accepted, so the next one gets the count so far plus one.
    twitch_chat::forget_chat_sender_of(irc());
    const int connection = fake.accepted() + 1;
    // The capture starts before the sender does, because the choice of account is logged while it
    // is being started.
    testing_support::LogCapture logs;
    startSender();
    EXPECT_EQ(logged(connection), c.login);
    EXPECT_EQ(irc().sender->USING_BOT_ACCOUNT, c.usingBot);
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.contains(c.log));
    }
  }
}

TEST_F(ChatSender, AStalledBotCheckFallsBackAfterTenSeconds) {
  QTcpServer silent;  // takes the request and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  setenv("CORVULINE_HELIX_URL", fmt::format("http://127.0.0.1:{}", silent.serverPort()).c_str(), 1);
  ASSERT_TRUE(run(settings::save_twitch_bot_settings({"bot-token", "2002", "HelperBot"})));
  irc().CHAT_CHANNEL = "streamerx";
  bool spawned = false;
  // startSender would block here, since it waits for the spawn to finish while the spawn waits for
  // the clock. Run in the background, it leaves the test free to advance the time.
  core::spawn(
      [](twitch_chat::SharedState& irc, bool& spawned, std::shared_ptr<twitch::HelixLimiter> limiter) -> QCoro::Task<> {
        auto pendingSpawnChatSender = twitch_chat::spawn_chat_sender("t", "StreamerX", "streamerx", irc, limiter);
        co_await std::move(pendingSpawnChatSender);
        spawned = true;
      }(irc(), spawned, core->record<twitch::SharedState>().helix_limiter),
      "spawn");
  // The check is known to be under way once its connection arrives. Then 9999 ms must leave it
  // waiting, and one more millisecond completes the ten seconds and lets the main account sign in.
  ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
  clock.advance(9999ms);
  testing_support::spin(20ms);
  EXPECT_FALSE(spawned);
  clock.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return spawned && status().ready; }));
  EXPECT_EQ(logged(1), (std::vector<std::string>{"PASS oauth:t", "NICK streamerx", "JOIN #streamerx"}));
}

// A send that finds no writer opens a connection itself and then writes its line there. The second
// connection's log shows the order: the login is complete before the PRIVMSG goes out.
TEST_F(ChatSender, AMissingWriterIsReconnectedAndTheLineWrittenAtOnce) {
  startSender();
  loseWriter();
  run(twitch_chat::send_chat_message(irc().sender, "hi"));  // no back-off: the clock never moves
  ASSERT_TRUE(waitUntil([&] { return privmsgs().size() == 1; }));
  EXPECT_EQ(logged(2),
            (std::vector<std::string>{"PASS oauth:t", "NICK streamerx", "JOIN #streamerx", "PRIVMSG #streamerx :hi"}));
  // The reconnect counted, and the line that went through set the count back.
  EXPECT_EQ(statusJson(), R"({"ready":true,"reconnect_count":0,"last_error":null})");
}

TEST_F(ChatSender, WhenEveryReconnectFailsTheLineIsGivenUpAfterTheBackoffs) {
  startSender();
  loseWriter();
  refuseReconnects(true);
  auto done = sendLater("hi");
  // Up to 5, attempt n has ended when the reconnect count is n. There is no sixth attempt, so n =
  // 6 asks for the end of the send instead; this is how the last wait of 3200 ms is checked too.
  auto failedTimes = [&](std::size_t n) { return n > 5 ? *done : status().reconnect_count == n; };
  expectBackoffs({200, 400, 800, 1600, 3200}, failedTimes);
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  EXPECT_EQ(statusJson(), R"({"ready":false,"reconnect_count":5,"last_error":"Failed after 5 attempts: hi"})");

  // Past five reconnects no connection is even tried until a fresh start.
  refuseReconnects(false);
  // The server can be reached again from here on, so an attempt to connect would raise this
  // number. That it stays the same shows that no attempt was made.
  const int accepted = fake.accepted();
  auto again = sendLater("again");
  // The count keeps rising although nothing connects: it stands at 5 from the first send, so the
  // refusals of this one show as 6 to 10. The back-offs are the same as before.
  auto refusedTimes = [&](std::size_t n) { return n > 5 ? *again : status().reconnect_count == 5 + n; };
  expectBackoffs({200, 400, 800, 1600, 3200}, refusedTimes);
  ASSERT_TRUE(waitUntil([&] { return *again; }));
  EXPECT_EQ(fake.accepted(), accepted);
  EXPECT_TRUE(privmsgs().empty());
}

TEST_F(ChatSender, WithoutAChannelALineIsNeverWritten) {
  startSender();
  irc().CHAT_CHANNEL.reset();
  auto done = sendLater("lost");
  // The five waits add up to 200 + 400 + 800 + 1600 + 3200 = 6200 ms, so the send is still open at
  // 6199 and gives up at 6200. The connection itself is fine, which is why the status stays ready
  // with no reconnect counted.
  clock.advance(6199ms);
  testing_support::spin(20ms);
  EXPECT_FALSE(*done);
  clock.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  EXPECT_TRUE(privmsgs().empty());
  EXPECT_EQ(statusJson(), R"({"ready":true,"reconnect_count":0,"last_error":"Failed after 5 attempts: lost"})");
}

// Four attempts fail, with waits of 200, 400 and 800 ms between them, and the server is reachable
// again during the 1600 ms wait after the fourth. The fifth brings the connection back, but the
// line is not written on it. The send ends at once, without a wait of 3200 ms, and the count stays
// at 5 because no line went through to reset it.
TEST_F(ChatSender, AReconnectAtTheFifthAttemptStillGivesTheLineUp) {
  startSender();
  loseWriter();
  refuseReconnects(true);
  auto done = sendLater("hi");
  auto failedTimes = [&](std::size_t n) { return status().reconnect_count == n; };
  expectBackoffs({200, 400, 800}, failedTimes);
  ASSERT_TRUE(waitUntil([&] { return failedTimes(4); }));
  refuseReconnects(false);
  clock.advance(1600ms);
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  EXPECT_EQ(statusJson(), R"({"ready":true,"reconnect_count":5,"last_error":"Failed after 5 attempts: hi"})");
  EXPECT_TRUE(privmsgs().empty());
}

// No send is needed to notice the loss: the sender opens a second connection by itself, with the
// clock standing still. The count stays at 1 until a line has been written, which sets it back to
// 0.
TEST_F(ChatSender, AServerCloseIsNoticedAndTheNextLineArrives) {
  startSender();
  fake.close(1);
  ASSERT_TRUE(waitUntil([&] { return fake.accepted() == 2 && status().ready; }));
  EXPECT_EQ(status().reconnect_count, 1u);
  run(twitch_chat::send_chat_message(irc().sender, "back"));
  ASSERT_TRUE(waitUntil([&] { return logged(2).size() == 4; }));
  EXPECT_EQ(logged(2).back(), "PRIVMSG #streamerx :back");
  EXPECT_EQ(status().reconnect_count, 0u);
}

TEST_F(ChatSender, QuickBotRepliesWaitForTheSendingLimitInOrder) {
  fakes::TwitchFake helix{std::string(twitch::CLIENT_ID)};
  helix.addToken("bot-token", {"2002", "helperbot", "HelperBot", ""});
  setenv("CORVULINE_HELIX_URL", helix.baseUrl().c_str(), 1);
  fake.addToken("bot-token", "helperbot");
  ASSERT_TRUE(run(settings::save_twitch_bot_settings({"bot-token", "2002", "HelperBot"})));
  startSender();
  ASSERT_TRUE(irc().sender->USING_BOT_ACCOUNT);
  std::vector<std::shared_ptr<bool>> sends;
  std::vector<std::string> expected;
  // All 25 sends start at the same moment on the test clock. Twenty go out at once and five wait;
  // since the first twenty leave the window together, those five can then follow in one go, for 25
  // in all.
  for (int i = 0; i < 25; ++i) {
    sends.push_back(sendLater(fmt::format("reply {}", i)));
    expected.push_back(fmt::format("PRIVMSG #streamerx :reply {}", i));
  }
  ASSERT_TRUE(waitUntil([&] { return privmsgs().size() == 20; }));
  testing_support::spin(20ms);
  EXPECT_EQ(privmsgs().size(), 20u);  // the 21st waits for the first to leave the window
  // The window is Twitch's 30 s and a margin, so no line reaches the server a hair too early.
  clock.advance(30s);
  testing_support::spin(20ms);
  EXPECT_EQ(privmsgs().size(), 20u);
  clock.advance(250ms);
  ASSERT_TRUE(waitUntil([&] { return privmsgs().size() == 25; }));
  EXPECT_EQ(privmsgs(), expected);  // none dropped by the server, none out of order
}

// ---- the page's commands ---------------------------------------------------------------------

class ChatConnectionCommands : public ChatSender {
 protected:
  void SetUp() override {
    ChatSender::SetUp();
    signIn("t", "StreamerX");
  }
  // Passing nullopt for both values signs the streamer out in memory; connections that are already
  // open are not touched by it.
  void signIn(std::optional<std::string> token, std::optional<std::string> name) {
    core->record<twitch::SharedState>().with([&](twitch::State& s) {
      s.access_token = std::move(token);
      s.user_name = std::move(name);
    });
  }
  app::Reply command(const std::string& name) { return call(*core, name); }
  void connectChat() {
    ASSERT_TRUE(command("connect_twitch_chat").ok);
    // Waits for both halves of the chat: the reader has joined the channel on the server, and the
    // sender reports ready.
    ASSERT_TRUE(waitUntil([&] { return fake.readers("streamerx") == 1 && status().ready; }));
  }
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const auto& m : chat::get_chat_messages(500, core->record<chat::SharedState>())) out.push_back(m.message);
    return out;
  }
};

TEST_F(ChatConnectionCommands, ReconnectingWithTheBotNeedsAChannelAndASignIn) {
  EXPECT_EQ(command("get_chat_bot_status").json, R"({"ready":false,"reconnect_count":0,"last_error":null})");
  signIn(std::nullopt, std::nullopt);
  // Neither a channel nor a sign-in exists here, and the answer is a plain false, not an error.
  // The channel is thus looked at first; the missing sign-in becomes an error further down, where
  // a channel is set.
  EXPECT_EQ(command("reconnect_chat_sender_with_bot").json, "false");
  EXPECT_EQ(command("get_chat_bot_status").json, R"({"ready":false,"reconnect_count":0,"last_error":null})");
  EXPECT_EQ(fake.accepted(), 0);

  signIn("t", "StreamerX");
  connectChat();
  signIn(std::nullopt, std::nullopt);
  auto reply = command("reconnect_chat_sender_with_bot");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, R"("Not authenticated")");
  EXPECT_TRUE(status().ready);  // the sending connection is left as it was
  // The two are the reader and the sender from connectChat, so the refused command opened nothing.
  EXPECT_EQ(fake.accepted(), 2);
}

TEST_F(ChatConnectionCommands, ReconnectingWithTheBotMovesTheSenderToIt) {
  connectChat();
  fakes::TwitchFake helix{std::string(twitch::CLIENT_ID)};
  helix.addToken("bot-token", {"2002", "helperbot", "HelperBot", ""});
  setenv("CORVULINE_HELIX_URL", helix.baseUrl().c_str(), 1);
  fake.addToken("bot-token", "helperbot");
  // Saved after the chat was connected, so the running sender still uses the streamer's account
  // and the command has something to change.
  ASSERT_TRUE(run(settings::save_twitch_bot_settings({"bot-token", "2002", "HelperBot"})));
  std::optional<app::Reply> reply;
  // The command waits on the clock before it answers. Called directly it would block the test,
  // which has to advance that clock.
  core::spawn(
      [](app::Program& c, std::optional<app::Reply>& out) -> QCoro::Task<> {
        auto pendingCall = c.call("reconnect_chat_sender_with_bot", "{}");
        out = co_await std::move(pendingCall);
      }(*core, reply),
      "reconnect");
  // Connections 1 and 2 are the reader and the first sender, so the bot's login has to appear on
  // connection 3. With the old sender closed, two of the three remain open.
  ASSERT_TRUE(waitUntil([&] { return logged(3).size() == 3 && status().ready; }));
  EXPECT_EQ(logged(3), (std::vector<std::string>{"PASS oauth:bot-token", "NICK helperbot", "JOIN #streamerx"}));
  EXPECT_FALSE(reply);  // it looks again after a second
  clock.advance(1s);
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->json, "true");
  EXPECT_EQ(fake.open(), 2);  // the streamer's sending connection was closed
}

TEST_F(ChatConnectionCommands, DisconnectEndsBothConnectionsAndAReconnectStoresEachLineOnce) {
  connectChat();
  EXPECT_EQ(command("disconnect_twitch_chat").json, "true");
  // A second disconnect finds nothing left to end and still answers true.
  EXPECT_EQ(command("disconnect_twitch_chat").json, "true");
  EXPECT_EQ(command("get_chat_status").json, R"({"connected":false,"channel":null})");
  ASSERT_TRUE(waitUntil([&] { return fake.open() == 0; }));
  // The sender's status is kept as it was.
  EXPECT_EQ(command("get_chat_bot_status").json, R"({"ready":true,"reconnect_count":0,"last_error":null})");

  connectChat();
  fake.say("streamerx", "viewer", "once");
  ASSERT_TRUE(waitUntil([&] { return !stored().empty(); }));
  // A reader left over from before the disconnect would store the line a second time. The extra
  // moment lets such a copy arrive before the list is compared.
  testing_support::spin(20ms);
  EXPECT_EQ(stored(), (std::vector<std::string>{"once"}));
}

TEST_F(ChatConnectionCommands, AWordGameIsAnnouncedWithTheTrigger) {
  // The settings are read first and just the trigger is changed, so the other values are saved
  // back as they were. The announcement below must carry the new trigger.
  auto settings = wordle::get_wordle_settings(core->record<wordle::SharedState>());
  settings.trigger_command = "!w";
  wordle::save_wordle_settings(settings, core->record<wordle::SharedState>());
  connectChat();
  auto reply = command("start_wordle_game_with_announcement");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(Json::parse(reply.json).at("status"), "InProgress");
  ASSERT_TRUE(waitUntil([&] { return privmsgs().size() == 1; }));
  EXPECT_EQ(privmsgs(),
            (std::vector<std::string>{"PRIVMSG #streamerx :🎮 New Word Rush started! Type !w WORD to play!"}));
}

// Without a channel the announcement goes through the full 6200 ms of back-offs before it is given
// up, and the command answers after that. The failed announcement does not fail the command: the
// game is in progress, and no connection was opened.
TEST_F(ChatConnectionCommands, WithoutChatTheWordGameStillStartsOnceTheSendGivesUp) {
  std::optional<app::Reply> reply;
  core::spawn(
      [](app::Program& c, std::optional<app::Reply>& out) -> QCoro::Task<> {
        auto pendingCall2 = c.call("start_wordle_game_with_announcement", "{}");
        out = co_await std::move(pendingCall2);
      }(*core, reply),
      "start");
  testing_support::spin(20ms);
  EXPECT_FALSE(reply);
  clock.advance(6200ms);
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  ASSERT_TRUE(reply->ok) << reply->json;
  EXPECT_EQ(Json::parse(reply->json).at("status"), "InProgress");
  EXPECT_EQ(fake.accepted(), 0);
}

}  // namespace
