// Twitch chat: the line parser, the listener's reply texts and splitters, and the reading
// connection against the loopback chat server, in the clear and over TLS.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chat/store.h"
#include "peers/twitch/api.h"
#include "peers/twitch/irc/connection.h"
#include "features/twitch_chat/lines.h"
#include "features/twitch_chat/reader.h"
#include "features/twitch_chat/send.h"
#include "features/wordle/chat_step.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/endpoint.h"
#include "core/json.h"
#include "fakes/irc/server.h"
#include "fakes/twitch/server.h"
#include "features/chat/state.h"
#include "features/chat_notifications/state.h"
#include "features/twitch_chat/state.h"
#include "peers/twitch/state.h"
#include "support/certificates.h"
#include "support/focus_support.h"
#include "support/status_events.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::call;
using testing_support::waitUntil;
using twitch_chat::parse_privmsg;

// ---- parsing -------------------------------------------------------------------------------

TEST(ChatLines, ParsePrivmsgReadsTheLinesTwitchSends) {
  // One row pairs a raw line with what the parser has to make of it. Rows with record false leave
  // the other fields at their defaults, since the loop moves on once no record came back.
  struct Case {
    const char* line;
    bool record;
    std::string username, message;
    // std::nullopt covers a tag that is missing and one that is there but empty: "color=" and a
    // line without tags both expect it.
    std::optional<std::string> color, badges;
  };
  // One row is tied to its place: the login check after the loop reads cases[4], so a row added
  // above the SomeName line would shift it.
  const std::vector<Case> cases = {
      {"PING :tmi.twitch.tv\r\n", false},
      {":a!a@a.tmi.twitch.tv JOIN #chan\r\n", false},
      {":tmi.twitch.tv NOTICE * :Login authentication failed\r\n", false},
      {":tmi.twitch.tv 001 streamerx :Welcome, GLHF!\r\n", false},
      {"@badges=;color=#1E90FF;display-name=SomeName :somename!somename@somename.tmi.twitch.tv PRIVMSG #chan :hi\r\n",
       true, "SomeName", "hi", "#1E90FF", std::nullopt},
      {"@badges=moderator/1,subscriber/12;color=;display-name= :viewer!viewer@viewer.tmi.twitch.tv PRIVMSG #chan :yo\r\n",
       true, "viewer", "yo", std::nullopt, "moderator/1,subscriber/12"},
      {":viewer!viewer@viewer.tmi.twitch.tv PRIVMSG #chan :no tags\r\n", true, "viewer", "no tags"},
      // Tags without a space anywhere: no source and no command, so no chat line.
      {"@color=#FF0000;x=PRIVMSG", false},
      {"::two!two@two PRIVMSG #chan :x", true, "two", "x"},
      {":v!v@v PRIVMSG #chan :hello: world :)\r\n", true, "v", "hello: world :)"},
      {":v!v@v PRIVMSG #chan :   inner  spaces stay \t\r\n", true, "v", "inner  spaces stay"},
      {"@display-name=PRIVMSG :v!v@v NOTICE #chan :not chat\r\n", false},
      {":v!v@v PRIVMSG #chan\r\n", true, "v", ""},
      // The last non-empty value of a repeated key; values with "=" kept; escapes not decoded.
      {"@color=#111111;color=#222222;color=;badges=a=b;display-name=Big\\sName :v!v@v PRIVMSG #c :m", true,
       "Big\\sName", "m", "#222222", "a=b"},
      // Without a source there is no sender: the rest of the line is never taken for one.
      {"noprefix PRIVMSG #c :m", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = parse_privmsg(c.line);
    // A mismatch ends the test here. Past this point an empty result means the row wanted none, so
    // the continue below cannot hide a missing record.
    ASSERT_EQ(got.has_value(), c.record);
    if (!got) continue;
    EXPECT_EQ(got->username, c.username);
    EXPECT_EQ(got->message, c.message);
    EXPECT_EQ(got->color, c.color);
    EXPECT_EQ(got->badges, c.badges);
    // A lower bound, because no row carries a time to compare with; a timestamp left at 0 would
    // fail.
    EXPECT_GT(got->timestamp, 1'600'000'000u);
  }
  // The login comes from the source "somename!somename@...", while username took the display-name
  // tag, SomeName.
  EXPECT_EQ(parse_privmsg(cases[4].line)->login, "somename");
}

TEST(ChatLines, ReplyTextsAndSplitters) {
  // Five names are listed and the others only counted: seven names leave 7 - 5 = 2 for the suffix.
  EXPECT_EQ(twitch_chat::queue_reply({"A", "B", "C", "D", "E", "F", "G"}),
            "📋 Queue: 1. A | 2. B | 3. C | 4. D | 5. E (+2 more)");
  // Exactly five names is the edge: all are shown and no "(+0 more)" follows.
  EXPECT_EQ(twitch_chat::queue_reply({"A", "B", "C", "D", "E"}), "📋 Queue: 1. A | 2. B | 3. C | 4. D | 5. E");
  EXPECT_EQ(twitch_chat::queue_reply({}), "📋 Queue is empty");

  // The second field of an entry is printed in parentheses and the third in front of the name:
  // {"alice", 4, 1} becomes "1. alice (4)".
  EXPECT_EQ(wordle::leaderboard_reply({{"alice", 4, 1}, {"bob", 2, 2}, {"carol", 1, 3}}),
            "🏆 Leaderboard: 1. alice (4) | 2. bob (2) | 3. carol (1)");
  // An empty leaderboard gives no text at all, unlike the empty queue, which has a reply of its
  // own.
  EXPECT_EQ(wordle::leaderboard_reply({}), std::nullopt);
  // The entries' own ranks, and only the first five.
  std::vector<wordle::LoserEntry> losers;
  // Rank and position differ on purpose: i = 1 gives l1 with 9 and rank 2, i = 5 gives l5 with 5
  // and rank 6. A reply that numbered the entries itself would begin with 1. The sixth entry, l6
  // with 4, has to be left out.
  for (std::uint32_t i = 1; i <= 6; ++i) losers.push_back({"l" + std::to_string(i), 10 - i, i + 1});
  EXPECT_EQ(wordle::loserboard_reply(losers),
            "💩 Biggest Losers: 2. l1 (9) | 3. l2 (8) | 4. l3 (7) | 5. l4 (6) | 6. l5 (5)");

  // Only the first space splits. What follows stays one argument and keeps its double space; a
  // command without a space gives one element, not a second empty one.
  EXPECT_EQ(twitch_chat::split_command("!sr never gonna  give"),
            (std::vector<std::string>{"!sr", "never gonna  give"}));
  EXPECT_EQ(twitch_chat::split_command("!skip"), (std::vector<std::string>{"!skip"}));
}

// ---- the reading connection ----------------------------------------------------------------

// The chat server in the clear or over TLS with a certificate for "localhost" from the test's own
// authority, which the client trusts through the test-only setting.
class ChatReader : public ::testing::TestWithParam<bool> {
 protected:
  // The fake is made here and not as a member initialiser because its kind depends on GetParam().
  // The program already exists by now, which is no problem for the server address: it is looked up
  // for each connect, as the ChatConnect tests show by changing it between two calls on one
  // program.
  void SetUp() override {
    if (GetParam()) {
      auto certs = testing_support::makeCertificates(certDir.path().toStdString(), "localhost");
      setenv(twitch_chat::kTestCaVariable, certs.authority.c_str(), 1);
      fake = std::make_unique<fakes::FakeIrc>(fakes::FakeIrc::Tls{certs.certificate, certs.key});
    } else {
      fake = std::make_unique<fakes::FakeIrc>();
    }
    // The last argument, 1, replaces a value already in the environment, so a setting from outside
    // cannot send the test to another server.
    setenv("CORVULINE_IRC_URL", fake->url().c_str(), 1);
    // The fake knows the token under the lower-case login while the account below is signed in as
    // StreamerX. The replies then show which form is joined: the channel is "streamerx".
    fake->addToken("t", "streamerx");
    signIn("t", "StreamerX");
    core->events.listen("chat-message", [this](const Json& payload) { heard.push_back(payload); });
  }
  // gtest destroys the fixture's members only after TearDown, so chat is ended while the program,
  // the fake server and heard still exist. The variables belong to the whole process and would
  // otherwise reach the next test.
  void TearDown() override {
    testing_support::endChat(*core);
    unsetenv("CORVULINE_IRC_URL");
    unsetenv(twitch_chat::kTestCaVariable);
  }
  // Writes straight into the program's Twitch state, so no sign-in has to run. std::nullopt makes
  // that half of the account missing.
  void signIn(std::optional<std::string> token, std::optional<std::string> name) {
    core->record<twitch::SharedState>().with([&](twitch::State& s) {
      s.access_token = std::move(token);
      s.user_name = std::move(name);
    });
  }
  app::Reply connect() { return call(*core, "connect_twitch_chat"); }
  std::string status() { return call(*core, "get_chat_status").json; }
  // Flattens each stored message to "user: text", so one comparison checks content, number and
  // order together. The limit of 500 is far above the few lines a test sends.
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const auto& m : chat::get_chat_messages(500, core->record<chat::SharedState>()))
      out.push_back(m.username + ": " + m.message);
    return out;
  }
  // The fake's log entries start with the connection number and a blank. The blank is part of the
  // prefix, so connection 1 does not also collect the lines of connection 10; "1 NICK streamerx"
  // comes back as "NICK streamerx".
  std::vector<std::string> logged(int connection) {
    std::vector<std::string> out;
    const auto prefix = std::to_string(connection) + " ";
    for (const auto& l : fake->log())
      if (l.starts_with(prefix)) out.push_back(l.substr(prefix.size()));
    return out;
  }
  // A good reply is not enough, as the command does not wait for the server's answer. Only when
  // the fake counts a reader in the channel can a line be said and be sure of a receiver. A failed
  // ASSERT returns from this helper alone; the calling test goes on.
  void connectAndJoin() {
    auto reply = connect();
    ASSERT_TRUE(reply.ok) << reply.json;
    ASSERT_TRUE(waitUntil([&] { return fake->readers("streamerx") == 1; }));
  }
  // The numbers of the reading connections, in the order they were opened (the sending side asks
  // for no capabilities).
  std::vector<int> readerIds() {
    // std::stoi stops at the first character that is no digit, so "3 CAP REQ :..." yields 3.
    std::vector<int> out;
    for (const auto& l : fake->log())
      if (l.find(" CAP REQ ") != std::string::npos) out.push_back(std::stoi(l));
    return out;
  }

  QTemporaryDir certDir;
  // Members are built in this order and destroyed in reverse, so the temporary home is there
  // before the program is created and outlasts it.
  testing_support::TempHome home;
  std::unique_ptr<fakes::FakeIrc> fake;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
  // Payloads of the "chat-message" events in the order they came.
  std::vector<Json> heard;
};

// logged(1) is the reading connection: it is the first one the fake accepts, and the sending one
// follows it.
TEST_P(ChatReader, SignsInJoinsAndAnswersPings) {
  auto reply = connect();
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"({"connected":true,"channel":"streamerx"})");
  // The reply can arrive before the fake has read all the opening lines, so their number is
  // awaited before the content is compared.
  ASSERT_TRUE(waitUntil([&] { return logged(1).size() >= 4; }));
  // The order is part of the check. PASS goes ahead of NICK, as IRC requires, and JOIN comes last,
  // with the channel in lower case.
  EXPECT_EQ(logged(1), (std::vector<std::string>{"CAP REQ :twitch.tv/tags twitch.tv/commands", "PASS oauth:t",
                                                 "NICK streamerx", "JOIN #streamerx"}));
  // 42 characters plus CR LF.
  EXPECT_EQ(std::string("CAP REQ :twitch.tv/tags twitch.tv/commands\r\n").size(), 44u);

  // A three-byte line is no PING; any PING gets the fixed PONG, its parameter not echoed.
  fake->sendRaw("PIN");
  fake->sendRaw("PING :something.else");
  // Four opening lines and one PONG make five. Waiting for it before the next PING goes out shows
  // that each PING gets an answer of its own.
  ASSERT_TRUE(waitUntil([&] { return logged(1).size() >= 5; }));
  fake->ping();
  ASSERT_TRUE(waitUntil([&] { return logged(1).size() >= 6; }));
  EXPECT_EQ(logged(1),
            (std::vector<std::string>{"CAP REQ :twitch.tv/tags twitch.tv/commands", "PASS oauth:t", "NICK streamerx",
                                      "JOIN #streamerx", "PONG :tmi.twitch.tv", "PONG :tmi.twitch.tv"}));
  // 19 characters plus CR LF.
  EXPECT_EQ(std::string("PONG :tmi.twitch.tv\r\n").size(), 21u);
  EXPECT_EQ(status(), R"({"connected":true,"channel":"streamerx"})");
}

TEST_P(ChatReader, EveryChatLineBecomesOneRecordAndOneEvent) {
  connectAndJoin();
  // The broadcast handle is there only after a connect; the ChatLineHandler test, which makes
  // none, has to put it in by hand. Subscribing before the first line is said means that line is
  // still waiting when it is read further down.
  auto listening = core->record<twitch_chat::SharedState>().CHAT_SENDER->subscribe();
  fake->say("streamerx", "viewer", "hello there", "badges=subscriber/3;color=#1E90FF;display-name=Viewer");
  fake->say("streamerx", "quiet", "no colour");
  fake->say("otherchannel", "elsewhere", "not ours");
  ASSERT_TRUE(waitUntil([&] { return stored().size() >= 2; }));
  EXPECT_EQ(stored(), (std::vector<std::string>{"Viewer: hello there", "quiet: no colour"}));
  // ASSERT and not EXPECT, because the next lines index into heard.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].at("color"), "#1E90FF");
  // A line without a color tag is given this default, so the pages receive a colour for it too.
  EXPECT_EQ(heard[1].at("color"), "#9146FF");
  EXPECT_EQ(heard[1].at("platform"), "twitch");
  // Missing badges arrive as an empty array, not as null.
  EXPECT_EQ(heard[1].at("badges"), Json::array());

  auto first = testing_support::run(
      [](twitch_chat::ChatBroadcast::Subscription& s) -> QCoro::Task<std::optional<twitch_chat::ChatMessage>> {
        auto pendingNext = s.next();
        co_return co_await std::move(pendingNext);
      }(listening));
  ASSERT_TRUE(first);
  // The broadcast message keeps the tag's raw text, whereas the event's badges are an array.
  EXPECT_EQ(first->badges, "subscriber/3");
}

TEST_P(ChatReader, ASecondConnectOpensNothingAndAConcurrentOneIsTurnedAway) {
  // A QCoro task starts running when it is created, so the first call is already under way when
  // the second one is made. Neither is awaited in between; awaiting a first would turn b into the
  // plain repeat that is tested below.
  auto a = core->call("connect_twitch_chat", "{}");
  auto b = core->call("connect_twitch_chat", "{}");
  auto second = testing_support::run(std::move(b));
  // The call that is turned away gets an ordinary reply, not an error: not connected and no
  // channel.
  EXPECT_EQ(second.json, R"({"connected":false,"channel":null})");
  auto first = testing_support::run(std::move(a));
  EXPECT_EQ(first.json, R"({"connected":true,"channel":"streamerx"})");
  // With the connection up, a further call only reports the state. That it opened nothing shows in
  // the count at the end.
  EXPECT_EQ(connect().json, R"({"connected":true,"channel":"streamerx"})");
  // The sending connection may come up after the connect has replied. Counting before the bot is
  // ready could still find one connection instead of two.
  ASSERT_TRUE(waitUntil([&] { return twitch_chat::bot_status(core->record<twitch_chat::SharedState>()).ready; }));
  EXPECT_EQ(fake->accepted(), 2);  // one reading and one sending connection
}

TEST_P(ChatReader, AServerCloseKeepsTheChannelAndTheNextConnectJoinsAgain) {
  testing_support::StatusEvents pages(*core, "chat-status-changed");
  connectAndJoin();
  fake->closeAll();
  // The channel stays in the status after a loss; a disconnect that was asked for sets it to null.
  ASSERT_TRUE(waitUntil([&] { return status() == R"({"connected":false,"channel":"streamerx"})"; }));
  // The pages learn of the loss without asking.
  EXPECT_TRUE(pages.reach(Json{{"connected", false}, {"channel", "streamerx"}}));
  connectAndJoin();
  // Two in all, one for each connect.
  EXPECT_EQ(readerIds().size(), 2u);
  fake->say("streamerx", "viewer", "after");
  ASSERT_TRUE(waitUntil([&] { return stored().size() == 1; }));
}

TEST_P(ChatReader, ReconnectLosesAndDoublesNoLine) {
  connectAndJoin();
  fake->say("streamerx", "viewer", "one");
  // The first line is stored before the switch begins, so it is known to have come over the old
  // connection.
  ASSERT_TRUE(waitUntil([&] { return stored().size() == 1; }));
  fake->reconnect();
  // The new connection joins, then the client lets the old one go.
  ASSERT_TRUE(
      waitUntil([&] { return readerIds().size() == 2 && fake->readers("streamerx") == 1 && fake->readers() == 1; }));
  fake->say("streamerx", "viewer", "two");
  fake->say("streamerx", "viewer", "three");
  ASSERT_TRUE(waitUntil([&] { return stored().size() >= 3; }));
  fake->say("streamerx", "viewer", "four");
  ASSERT_TRUE(waitUntil([&] { return stored().size() >= 4; }));
  // The whole list is compared: a line taken from both connections would stand there twice, a lost
  // one would be missing, and the order has to hold across the switch.
  EXPECT_EQ(stored(), (std::vector<std::string>{"viewer: one", "viewer: two", "viewer: three", "viewer: four"}));
  EXPECT_EQ(status(), R"({"connected":true,"channel":"streamerx"})");
  // The second reading connection goes through the same four opening lines as the first. The index
  // is valid because the wait above required two ids.
  EXPECT_EQ(logged(readerIds()[1]), (std::vector<std::string>{"CAP REQ :twitch.tv/tags twitch.tv/commands",
                                                              "PASS oauth:t", "NICK streamerx", "JOIN #streamerx"}));
}

TEST_P(ChatReader, ARefusedTokenEndsTheReaderAfterTheCommandSucceeded) {
  // The fake was given only the token "t", so this one is unknown to it and the sign-in is
  // refused.
  signIn("expired", "StreamerX");
  auto reply = connect();
  EXPECT_TRUE(reply.ok);  // the command does not wait for the server's answer
  // A refused sign-in leaves the same status as a close by the server: not connected, channel
  // kept.
  ASSERT_TRUE(waitUntil([&] { return status() == R"({"connected":false,"channel":"streamerx"})"; }));
}

// Bool() supplies false and true, so each ChatReader test runs once in the clear and once over
// TLS. The lambda names the runs, as in PlainAndTls/ChatReader.SignsInJoinsAndAnswersPings/Tls.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, ChatReader, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// Fixture for the connect command itself. Each test chooses its own address and server, so there
// is no SetUp; the servers are locals of the test body and are gone before TearDown runs.
class ChatConnect : public ::testing::Test {
 protected:
  // Clears all three variables whichever of them a test has set; unsetenv accepts a name that is
  // not there.
  void TearDown() override {
    unsetenv("CORVULINE_IRC_URL");
    unsetenv(twitch_chat::kTestCaVariable);
    unsetenv("CORVULINE_HELIX_URL");
  }
  void signIn(std::optional<std::string> token, std::optional<std::string> name) {
    core->record<twitch::SharedState>().with([&](twitch::State& s) {
      s.access_token = std::move(token);
      s.user_name = std::move(name);
    });
  }
  app::Reply connect() { return call(*core, "connect_twitch_chat"); }

  testing_support::TempHome home;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST_F(ChatConnect, RefusalsBeforeAnyConnection) {
  struct Case {
    std::optional<std::string> token, name;
    std::string url, error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "irc://127.0.0.1:1", "Not authenticated with Twitch"},
      {"t", std::nullopt, "irc://127.0.0.1:1", "No username"},
      {"t", "StreamerX", "irc://irc.example.net:6667",
       "Failed to connect to Twitch IRC: plain IRC is only allowed to loopback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    setenv("CORVULINE_IRC_URL", c.url.c_str(), 1);
    signIn(c.token, c.name);
    auto reply = connect();
    EXPECT_FALSE(reply.ok);
    // A failed command returns its error as a JSON string, quotes included, and dump() brings the
    // expected text into the same form.
    EXPECT_EQ(reply.json, Json(c.error).dump());
    // The rows share one program, so the next call meets whatever this one left. A refusal has to
    // leave the flag down.
    EXPECT_FALSE(core->record<twitch_chat::SharedState>().CHAT_CONNECTING);
  }
}

TEST_F(ChatConnect, AnUnreachableHostFailsAndTheNextCallTriesAgain) {
  // Listening on port 0 lets the system pick a free port. The probe is destroyed at the end of the
  // block, which closes it and leaves the number of a port where nothing listens.
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  // setenv copies the text, so the formatted temporary may go at the end of the statement.
  setenv("CORVULINE_IRC_URL", fmt::format("irc://127.0.0.1:{}", closedPort).c_str(), 1);
  signIn("t", "StreamerX");
  auto failed = connect();
  EXPECT_FALSE(failed.ok);
  // Only the start is compared, since the rest depends on the reason the connection failed. The
  // leading quote belongs to the JSON string.
  EXPECT_TRUE(failed.json.starts_with("\"Failed to connect to Twitch IRC: ")) << failed.json;
  // A connect that never succeeded leaves no channel behind, in contrast to a connection that was
  // lost.
  EXPECT_EQ(call(*core, "get_chat_status").json, R"({"connected":false,"channel":null})");

  fakes::FakeIrc fake;
  fake.addToken("t", "streamerx");
  setenv("CORVULINE_IRC_URL", fake.url().c_str(), 1);
  // The same program succeeds now, so the failure left nothing behind that blocks another try.
  EXPECT_EQ(connect().json, R"({"connected":true,"channel":"streamerx"})");
}

// Without a reading connection no sender starts: the failed connect is what the bot pill shows,
// and the pages hear of both connections as they change.
TEST_F(ChatConnect, AFailedConnectIsTheBotsLastErrorUntilOneSucceeds) {
  // Both collectors are set up before the first connect so that no change slips past them. seen
  // keeps the payloads in order, which the index check below relies on.
  testing_support::StatusEvents reading(*core, "chat-status-changed");
  testing_support::StatusEvents sending(*core, "chat-bot-status-changed");
  fakes::FakeIrc fake;
  fake.addToken("t", "streamerx");
  fake.refuse(true);
  setenv("CORVULINE_IRC_URL", fake.url().c_str(), 1);
  signIn("t", "StreamerX");

  auto failed = connect();
  ASSERT_FALSE(failed.ok);
  // Parsing removes the quotes and escapes, which gives the plain text that last_error is expected
  // to hold.
  const auto why = Json::parse(failed.json).get<std::string>();
  EXPECT_TRUE(why.starts_with("Failed to connect to Twitch IRC: ")) << why;
  // The order of the keys matters, because dump() is compared as text with the command's reply.
  const Json refused = {{"ready", false}, {"reconnect_count", 0}, {"last_error", why}};
  EXPECT_EQ(call(*core, "get_chat_bot_status").json, refused.dump());
  EXPECT_TRUE(sending.reach(refused));
  EXPECT_TRUE(reading.seen.empty()) << "nothing changed of the reading connection";

  fake.refuse(false);
  EXPECT_EQ(connect().json, R"({"connected":true,"channel":"streamerx"})");
  EXPECT_TRUE(reading.reach(Json{{"connected", true}, {"channel", "streamerx"}}));
  const Json ready = {{"ready", true}, {"reconnect_count", 0}, {"last_error", nullptr}};
  EXPECT_TRUE(sending.reach(ready)) << testing::PrintToString(sending.texts());
  EXPECT_EQ(call(*core, "get_chat_bot_status").json, ready.dump());
  // The error went with the connect, before the sender was up.
  ASSERT_GE(sending.seen.size(), 3u);
  // seen[0] is the refusal. seen[1] has the error cleared while ready is still false, and the
  // event with ready true comes after it.
  EXPECT_EQ(sending.seen[1], (Json{{"ready", false}, {"reconnect_count", 0}, {"last_error", nullptr}}));

  EXPECT_EQ(call(*core, "disconnect_twitch_chat").json, "true");
  // A disconnect on request clears the channel too, while a lost connection keeps it.
  EXPECT_TRUE(reading.reach(Json{{"connected", false}, {"channel", nullptr}}));
  // The last event and the status command have to agree to the letter, so a page that only listens
  // knows the same as one that asks.
  EXPECT_EQ(call(*core, "get_chat_status").json, core::json::dump(reading.seen.back()));
}

TEST_F(ChatConnect, AnotherHostsCertificateIsRefused) {
  // The server shows a certificate of the trusted authority for another host, or one for this
  // host from an authority the program does not trust.
  struct Case {
    const char* name;
    const char* host;
    // True leaves the host name as the only thing wrong with the certificate; false makes the name
    // fit and leaves only the authority unknown. Each row so tests one reason for refusal by
    // itself.
    bool sameAuthority;
  };
  for (const auto& c :
       {Case{"another host", "other.example", true}, Case{"a stranger's authority", "localhost", false}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir trusted, stranger;
    auto ours = testing_support::makeCertificates(trusted.path().toStdString(), c.host);
    // With the same authority the server shows the very certificate made next to the trusted
    // authority. Otherwise a second set is made in its own directory, and the client still trusts
    // only the first.
    auto shown = c.sameAuthority ? ours : testing_support::makeCertificates(stranger.path().toStdString(), c.host);
    setenv(twitch_chat::kTestCaVariable, ours.authority.c_str(), 1);
    fakes::FakeIrc fake(fakes::FakeIrc::Tls{shown.certificate, shown.key});
    fake.addToken("t", "streamerx");
    setenv("CORVULINE_IRC_URL", fake.url().c_str(), 1);
    signIn("t", "StreamerX");
    auto reply = connect();
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.json.starts_with("\"Failed to connect to Twitch IRC: ")) << reply.json;
    EXPECT_TRUE(fake.log().empty());  // not a line, the token least of all, went to that server
  }
}

TEST_F(ChatConnect, AHandshakeThatNeverEndsTimesOutOnTheClock) {
  QTcpServer silent;  // accepts the connection and never answers the TLS hello
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  setenv("CORVULINE_IRC_URL", fmt::format("ircs://localhost:{}", silent.serverPort()).c_str(), 1);
  signIn("t", "StreamerX");
  // Made before the connect, so that the handshake's time limit is set on this clock and the test
  // need not wait in real time.
  core::TestClock clock;
  std::optional<app::Reply> reply;
  // Spawned instead of called, because the reply comes only after the clock is moved further down,
  // and waiting for it here would never end. The lambda takes its objects as parameters and
  // captures nothing: the lambda is a temporary that is gone after this statement, while the
  // coroutine runs on with its own copy of the parameters.
  core::spawn(
      [](app::Program& c, std::optional<app::Reply>& out) -> QCoro::Task<> {
        auto pendingCall = c.call("connect_twitch_chat", "{}");
        out = co_await std::move(pendingCall);
      }(*core, reply),
      "connect");
  // Something has to be waiting on the clock first; moving it earlier would pass the ten seconds
  // before the limit was set.
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() > 0; }));
  EXPECT_FALSE(reply);
  clock.advance(std::chrono::seconds(10));
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->json, R"("Failed to connect to Twitch IRC: timed out")");
  EXPECT_FALSE(core->record<twitch_chat::SharedState>().CHAT_CONNECTING);
}

TEST_F(ChatConnect, ADisplayNameInOtherLettersJoinsWithTheLoginFromHelix) {
  fakes::TwitchFake helix{std::string(twitch::CLIENT_ID)};
  // The account's login is ASCII while its display name is not, so the channel cannot be had by
  // lower-casing the name. It has to be looked up with the token.
  helix.addToken("t", {"1", "streamerx", "ストリーマー", ""});
  setenv("CORVULINE_HELIX_URL", helix.baseUrl().c_str(), 1);
  fakes::FakeIrc fake;
  fake.addToken("t", "streamerx");
  setenv("CORVULINE_IRC_URL", fake.url().c_str(), 1);
  signIn("t", "ストリーマー");
  // The channel in the reply is the login from Helix, not the name the account was signed in with.
  EXPECT_EQ(connect().json, R"({"connected":true,"channel":"streamerx"})");
}

// The fake's own rules, which the sending side relies on: relayed lines, tagged for a connection
// that asked for tags, and the silent drops.
TEST(FakeChatServer, RelaysWithinTheSendingLimitsAndDropsOverlongLines) {
  fakes::FakeIrc fake;
  setenv("CORVULINE_IRC_URL", fake.url().c_str(), 1);
  fake.addToken("l", "listener");
  fake.addToken("v", "viewer");
  fake.addToken("b", "streamerx");
  auto lines = testing_support::run([]() -> QCoro::Task<std::vector<std::string>> {
    // The parameters are taken by value, so token and nick live in the coroutine's own frame for
    // as long as it is suspended. Only a connection opened with tags set asks for the
    // capabilities.
    auto join = [](std::string token, std::string nick, bool tags) -> QCoro::Task<twitch_chat::IrcLine> {
      auto opening = twitch_chat::IrcLine::open(core::endpoint("IRC"));
      auto line = co_await std::move(opening);
      if (tags) line->post("CAP REQ :twitch.tv/tags twitch.tv/commands");
      line->post("PASS oauth:" + token);
      line->post("NICK " + nick);
      auto joining = line->write("JOIN #streamerx");
      co_await std::move(joining);
      co_return std::move(*line);
    };
    auto pendingListener = join("l", "listener", true);
    auto listener = co_await std::move(pendingListener);
    while (true) {  // the listener is in the channel once its JOIN comes back
      auto reading = listener.readLine();
      auto line = co_await std::move(reading);
      // A read that brings no line ends the loop as well, so a closed connection cannot keep it
      // turning.
      if (!line || !*line || (*line)->find(" JOIN #streamerx") != std::string::npos) break;
    }
    auto pendingViewer = join("v", "viewer", false);
    auto viewer = co_await std::move(pendingViewer);
    // The broadcaster signs in as streamerx, the owner of the channel, which is what sets it apart
    // from the viewer in the counts below.
    auto pendingBroadcaster = join("b", "streamerx", false);
    auto broadcaster = co_await std::move(pendingBroadcaster);
    for (int i = 0; i < 25; ++i) viewer.post(fmt::format("PRIVMSG #streamerx :v{}", i));
    viewer.post("PRIVMSG #streamerx :" + std::string(501, 'x'));
    for (int i = 0; i < 25; ++i) broadcaster.post(fmt::format("PRIVMSG #streamerx :b{}", i));
    // The end marker is the broadcaster's last line; the listener below collects until it sees it.
    auto last = broadcaster.write("PRIVMSG #streamerx :end");
    co_await std::move(last);
    std::vector<std::string> got;
    while (true) {
      auto reading = listener.readLine();
      auto line = co_await std::move(reading);
      if (!line || !*line) break;
      // The joins of the others and the server's own replies arrive on this connection too and are
      // passed over.
      if ((*line)->find(" PRIVMSG ") == std::string::npos) continue;
      got.push_back(**line);
      // The lines read here keep their CR LF, so the marker has to include it.
      if ((*line)->ends_with(":end\r\n")) break;
    }
    co_return got;
  }());
  unsetenv("CORVULINE_IRC_URL");
  // Looks for the login between ":" and "!", as it stands in a line's source. A bare search for
  // "viewer" would also match the display-name tag.
  auto from = [&](const std::string& login) {
    return std::ranges::count_if(lines,
                                 [&](const std::string& l) { return l.find(":" + login + "!") != std::string::npos; });
  };
  // 20 of the viewer's 25 short lines come through; the rest are dropped without an error.
  EXPECT_EQ(from("viewer"), 20);
  // All 25 and the end marker: the broadcaster is not held to the viewer's 20.
  EXPECT_EQ(from("streamerx"), 26);
  ASSERT_FALSE(lines.empty());
  // The viewer's tags are there because the listener asked for them, though the viewer did not;
  // badges and color are present but empty.
  EXPECT_TRUE(lines.front().starts_with("@badges=;color=;display-name=viewer :viewer!")) << lines.front();
  EXPECT_TRUE(lines.back().starts_with("@badges=broadcaster/1;")) << lines.back();
}

// Only a line whose command is PRIVMSG is a viewer's chat line, whatever another line's text
// holds; what is stored is one line, and a "/me" line is shown but never heard as a command.
TEST(ChatLineHandler, OnlyChatLinesReachTheStoreAndTheListener) {
  struct Case {
    const char* what;
    std::string line;
    std::optional<std::string> stored;  // "user: message"
    bool heard;                         // published to the listener
  };
  // The "/me" rows split their string after \x01 because a hex escape takes in every hex digit
  // that follows, and the A and C of ACTION are hex digits. The CR rows show that a carriage
  // return within a line becomes a blank, while the LF row shows that everything after the first
  // LF is left out.
  const std::vector<Case> cases = {
      {"a whisper",
       "@badges=;color=;display-name=Eve;emotes=;message-id=1;thread-id=2_3;turbo=0;user-id=2;user-type= "
       ":eve!eve@eve.tmi.twitch.tv WHISPER streamerx :PRIVMSG #streamerx :!move e2e4\r\n",
       std::nullopt, false},
      {"a resub notice",
       "@badge-info=subscriber/3;badges=subscriber/3;color=#FF0000;display-name=Sub;login=sub;msg-id=resub;"
       "system-msg=Sub\\ssubscribed;room-id=1 :tmi.twitch.tv USERNOTICE #streamerx :PRIVMSG :!move e2e4\r\n",
       std::nullopt, false},
      {"a notice", "@msg-id=msg_ratelimit :tmi.twitch.tv NOTICE #streamerx :Too quick for PRIVMSG\r\n", std::nullopt,
       false},
      {"a clear", "@ban-duration=600;room-id=1;target-user-id=3 :tmi.twitch.tv CLEARCHAT #streamerx :PRIVMSG\r\n",
       std::nullopt, false},
      {"/me",
       "@color=#00FF00;display-name=Ann :ann!ann@ann.tmi.twitch.tv PRIVMSG #streamerx :\x01"
       "ACTION waves\x01\r\n",
       "Ann: waves", false},
      {"/me with a command",
       ":ann!ann@ann PRIVMSG #streamerx :\x01"
       "ACTION !move e2e4\x01\r\n",
       "ann: !move e2e4", false},
      {"a source without a nick", ":tmi.twitch.tv PRIVMSG #streamerx :hello\r\n", "tmi.twitch.tv: hello", true},
      {"a lone CR", ":v!v@v PRIVMSG #streamerx :one\rtwo :w!w@w PRIVMSG #streamerx :forged\r\n",
       "v: one two :w!w@w PRIVMSG #streamerx :forged", true},
      {"a CR in a tag", "@display-name=A\rB :a!a@a PRIVMSG #streamerx :hi\r\n", "A B: hi", true},
      {"a line ends at its LF", ":v!v@v PRIVMSG #streamerx :first\n:w!w@w PRIVMSG #streamerx :second\r\n", "v: first",
       true},
  };
  app::Program core;
  // No connect runs in this test, so the handle that lines are published through is put in by
  // hand, and the subscription is taken before the first line.
  core.record<twitch_chat::SharedState>().CHAT_SENDER =
      std::make_shared<twitch_chat::ChatBroadcast>(twitch_chat::kBroadcastCapacity);
  auto listening = core.record<twitch_chat::SharedState>().CHAT_SENDER->subscribe();
  twitch_chat::LineSinks sinks{core.record<twitch_chat::SharedState>(), core.record<chat::SharedState>(),
                               core.record<chat_notifications::SharedState>()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts with an empty store. The line sent behind the previous row was stored as
    // well and would be counted here.
    chat::clear_chat_messages(core.record<chat::SharedState>());
    twitch_chat::handle_chat_line(sinks, c.line);
    auto lines = chat::get_chat_messages(10, core.record<chat::SharedState>());
    if (c.stored) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].username + ": " + lines[0].message, *c.stored);
    } else {
      EXPECT_TRUE(lines.empty());
    }
    // A line behind it shows whether this one was published before it.
    twitch_chat::handle_chat_line(sinks, ":s!s@s PRIVMSG #streamerx :behind\r\n");
    // Reads up to the marker and returns what came before it. Without the marker, a row that
    // publishes nothing would leave next() waiting for a message that never comes.
    const auto published =
        testing_support::run([](twitch_chat::ChatBroadcast::Subscription& s) -> QCoro::Task<std::vector<std::string>> {
          std::vector<std::string> before;
          while (true) {
            auto pendingNext = s.next();
            auto next = co_await std::move(pendingNext);
            if (!next || next->message == "behind") co_return before;
            before.push_back(next->message);
          }
        }(listening));
    // At most one message may precede the marker. The "/me" rows expect none although they were
    // stored.
    EXPECT_EQ(published.size(), c.heard ? 1u : 0u);
  }
}

TEST(ChatLineHandler, WithoutAHandleALineIsStoredOnly) {
  app::Program core;
  std::vector<Json> heard;
  core.events.listen("chat-message", [&](const Json& p) { heard.push_back(p); });
  // CHAT_SENDER is left unset in this test; that is the one difference from the sinks in the test
  // above.
  twitch_chat::LineSinks sinks{core.record<twitch_chat::SharedState>(), core.record<chat::SharedState>(),
                               core.record<chat_notifications::SharedState>()};
  twitch_chat::handle_chat_line(sinks, ":v!v@v.tmi.twitch.tv PRIVMSG #c :stored\r\n");
  twitch_chat::handle_chat_line(sinks, ":tmi.twitch.tv 001 v :Welcome\r\n");
  auto lines = chat::get_chat_messages(10, core.record<chat::SharedState>());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "stored");
  // The default colour is already in the stored message, so it does not depend on the event being
  // sent.
  EXPECT_EQ(lines[0].color, "#9146FF");
  // Lets the event loop run for a moment, so that an event delivered late would still be caught by
  // the check below.
  testing_support::spin(std::chrono::milliseconds(20));
  EXPECT_TRUE(heard.empty());
}

}  // namespace
