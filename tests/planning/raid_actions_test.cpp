// Starting and cancelling raids, and the auto-raid scheduler, against the Twitch fake; the
// scheduler's waits run on the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "features/raid/auto_raid.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/http.h"
#include "core/json.h"
#include "core/stamps.h"
#include "core/wall_clock.h"
#include "features/raid/state.h"
#include "peers/twitch/state.h"
#include "support/helix_rig.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing_support::HelixRig;
using testing_support::LogCapture;
using testing_support::waitUntil;

// Sends named commands through a test rig and checks three things: the outcome text, the requests
// that reached the fake and the log lines. The first group covers starting and cancelling a raid,
// with the fake either applying its own rules or giving a canned answer. The second drives the
// scheduler loop, which reads a configuration file, asks for the stream's uptime and sleeps on a
// test clock. Those tests wait until the loop is asleep before they assert or advance the clock,
// and the fixture counts running loops so that it can end them before its members go away.
constexpr const char* kTarget = "1001";

// Gives the fake one live channel, 1001, and one offline channel, 1002, so that a start can
// succeed or be refused by the fake's own rules. An id that is in neither entry, such as 9999,
// gives the not-found case.
class RaidStart : public ::testing::Test {
 public:
  RaidStart() {
    rig.fake.directory().addChannel(
        {kTarget, "mutua", "Mutua", "", fakes::HelixDirectory::Live{"509660", "Art", "Hi", 50}});
    rig.fake.directory().addChannel({"1002", "sleepy", "Sleepy", "", std::nullopt});
  }
  std::string start(const std::string& to) { return rig.outcome("start_raid", Json{{"toBroadcasterId", to}}.dump()); }

  // Declared before the rig so that the temporary home exists before the rig is built and outlives
  // it.
  testing_support::TempHome home;
  HelixRig rig;
};

TEST_F(RaidStart, StartsAndCancelsAtTwitch) {
  LogCapture log;
  EXPECT_EQ(start(kTarget), "ok: true");
  EXPECT_EQ(rig.fake.raids().pendingRaid(), kTarget);
  EXPECT_TRUE(log.contains("[Raid] Started raid to broadcaster: 1001"));
  // The latest request is the start just made. The ids travel in the query and the body stays
  // empty.
  const auto sent = rig.fake.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "from_broadcaster_id=41245072&to_broadcaster_id=1001");
  EXPECT_EQ(sent.authorization, "Bearer tok-streamer");
  EXPECT_EQ(sent.body, "");

  // Twitch refuses a second raid while one is pending; the cancel withdraws it.
  EXPECT_EQ(start(kTarget), "You already have a raid in progress. Cancel it first or wait for it to complete.");
  EXPECT_EQ(rig.outcome("cancel_raid"), "ok: true");
  EXPECT_EQ(rig.fake.requests().back().method, "DELETE");
  EXPECT_EQ(rig.fake.requests().back().query, "broadcaster_id=41245072");
  EXPECT_FALSE(rig.fake.raids().pendingRaid());
  EXPECT_TRUE(log.contains("[Raid] Cancelled raid"));
  // With nothing pending any more, a cancel still succeeds.
  EXPECT_EQ(rig.outcome("cancel_raid"), "ok: true");

  // The fake's own refusals, as Twitch words them.
  EXPECT_EQ(start(HelixRig::kBroadcaster), "You cannot raid yourself.");
  EXPECT_EQ(start("1002"), "Target streamer is offline.");
  EXPECT_EQ(start("9999"), "Target streamer not found or not live.");
  // Ten starts are all Twitch takes.
  for (int i = 0; i < 5; ++i) start("9999");
  // Refused starts count as well: two for 1001, one to itself, one for 1002 and six for 9999 make
  // ten, so this eleventh is turned away although no raid is pending. The two cancels in between
  // do not use up the allowance.
  EXPECT_EQ(start(kTarget), "Rate limited. Please wait a moment and try again.");
}

// Canned answers take the place of the fake's own rules, so the table can run more than ten starts
// without meeting its rate limit.
TEST_F(RaidStart, EveryRefusalBecomesASentence) {
  struct Case {
    int status;
    std::string body;
    std::string outcome;
  };
  // The 400 rows fix the order and manner of matching: a message holding both phrases reads as
  // offline, so that phrase is tried first, and a capital "Offline" does not match and is passed
  // on as it is. Where the body is not JSON, or has no message, the raw text takes the message's
  // place.
  const std::vector<Case> cases = {
      {204, "", "ok: true"},
      {200, "not even JSON", "ok: true"},  // the body of a success is never read
      {400, R"({"message":"target is offline, so you cannot raid yourself"})", "Target streamer is offline."},
      {400, R"({"message":"cannot raid yourself"})", "You cannot raid yourself."},
      {400, R"({"message":"Offline"})", "Bad request: Offline"},
      {400, "no JSON here", "Bad request: no JSON here"},
      {403, R"({"error":"Forbidden","status":403,"message":"The broadcaster may not raid"})",
       "Failed to start raid: 403 Forbidden - The broadcaster may not raid"},
      {401, "{}", "Authentication expired. Please re-login."},
      {404, "{}", "Target streamer not found or not live."},
      {409, "{}", "You already have a raid in progress. Cancel it first or wait for it to complete."},
      {429, "{}", "Rate limited. Please wait a moment and try again."},
      {403, "nope", "Failed to start raid: 403 Forbidden - nope"},
      {500, "boom", "Failed to start raid: 500 Internal Server Error - boom"},
      {422, "", "Failed to start raid: 422 Unprocessable Entity - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Drops the previous row's answer, so that each row meets its own status and body.
    rig.fake.clearAnswers();
    rig.fake.answer("POST", "/helix/raids", c.status, c.body);
    LogCapture log;
    EXPECT_EQ(start(kTarget), c.outcome);
    // The log keeps the raw body even where the outcome shows just the message taken from it, as
    // in the 403 row with JSON.
    if (c.status >= 300) {
      EXPECT_TRUE(
          log.contains(fmt::format("[Raid] Failed to start raid: {} - {}", core::http::statusText(c.status), c.body)));
    }
  }

  // A refusal whose body broke off reads as one without a body, whatever it held.
  rig.fake.clearAnswers();
  // The part that did arrive must not leak into the sentence: a complete body without JSON is
  // quoted after "Bad request: ", but a broken one leaves nothing there.
  rig.fake.answerCut("POST", "/helix/raids", 400, R"({"message":"the target is offline"})", 5);
  EXPECT_EQ(start(kTarget), "Bad request: ");
}

// A 404 means there was no raid to withdraw, which is the state the caller wanted, so it counts as
// success. Other failures are reported with status and body.
TEST_F(RaidStart, CancelOutcomes) {
  for (int status : {204, 404}) {
    rig.fake.clearAnswers();
    rig.fake.answer("DELETE", "/helix/raids", status, "");
    EXPECT_EQ(rig.outcome("cancel_raid"), "ok: true") << status;
  }
  rig.fake.clearAnswers();
  rig.fake.answer("DELETE", "/helix/raids", 500, "down");
  EXPECT_EQ(rig.outcome("cancel_raid"), "Failed to cancel raid: 500 Internal Server Error - down");
}

// The token is looked at first: without one the outcome is the same whether or not a user id is
// present. Both checks come before any request is sent.
TEST(RaidStartSession, NeedsATokenThenAUserId) {
  testing_support::TempHome home;
  for (bool withUserId : {true, false}) {
    HelixRig rig(false, withUserId);
    EXPECT_EQ(rig.outcome("start_raid", R"({"toBroadcasterId":"1001"})"), "Not authenticated");
    EXPECT_EQ(rig.outcome("cancel_raid"), "Not authenticated");
    EXPECT_TRUE(rig.fake.requests().empty());
  }
  HelixRig rig(true, false);
  EXPECT_EQ(rig.outcome("start_raid", R"({"toBroadcasterId":"1001"})"), "No user ID");
  EXPECT_EQ(rig.outcome("cancel_raid"), "No user ID");
  EXPECT_TRUE(rig.fake.requests().empty());
}

// ---- the auto-raid scheduler ------------------------------------------------------------------

class AutoRaid : public ::testing::Test {
 public:
  static constexpr auto kPeriod = 5min;

  AutoRaid() {
    raid::set_auto_raid_period(rig.core.record<raid::State>(), kPeriod);
    rig.fake.channel().setChannel({HelixRig::kBroadcaster, "streamer", "Streamer", "743", "Chess", "Long one", {}});
  }
  // The loops sleep on the clock and work through the rig, so they have to end here, while both
  // members still exist.
  ~AutoRaid() override {
    stopAndDrain();
    raid::set_auto_raid_period(rig.core.record<raid::State>(), 300s);
  }

  std::filesystem::path configFile() const { return core::folders::appSupport() / "auto_raid_config.json"; }
  void writeConfig(const std::string& text) { testing_support::put(configFile(), text); }
  // Live since this long ago on the test clock's time of day; two readings of it may differ by a
  // few microseconds, so the cases stay a second off a minute's edge.
  void liveFor(std::chrono::seconds uptime) {
    rig.fake.channel().goLive({100, core::rfc3339(core::wallNow() - uptime)});
  }
  // Counts the scheduler's questions about the broadcaster's own stream. A wake that finds the
  // configuration disabled or unreadable adds nothing, which is how the tests tell idling from
  // checking.
  std::size_t uptimeChecks() {
    auto seen = rig.fake.requests();
    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const auto& r) {
      return r.path == "/helix/streams" && r.query == "user_id=41245072";
    }));
  }
  // Compares whole lines, so text that merely contains the wanted words is not counted.
  std::size_t lines(const std::string& text) {
    auto all = log.lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
  }
  // Stops the scheduler and moves time on until every loop has ended.
  void stopAndDrain() {
    if (loops == 0) return;
    // The stop command writes this line once and each loop writes it once more as it ends. With
    // two such lines already logged and one loop left, the target is 2 + 1 + 1 = 4.
    const auto until = lines("[AutoRaid] Scheduler stopped") + 1 + loops;
    rig.call("stop_auto_raid_scheduler");
    EXPECT_TRUE(waitUntil([&] {
      // Advances on every poll, because a loop that is still busy may go to sleep after an earlier
      // advance and would then need another one to wake.
      clock.advance(kPeriod);
      return lines("[AutoRaid] Scheduler stopped") >= until;
    }));
    loops = 0;
  }
  // Counts a loop only once the command has succeeded. The assertion leaves this helper, not the
  // calling test.
  void start() {
    ASSERT_EQ(rig.outcome("start_auto_raid_scheduler"), "ok: null");
    ++loops;
  }

  testing_support::TempHome home;
  // Declared before the rig, so it is destroyed after it and anything in the rig that waits on the
  // clock still finds it.
  core::TestClock clock;
  HelixRig rig;
  LogCapture log;
  // Loops that still owe a "Scheduler stopped" line. A test that sees a loop end in another way,
  // or sees its line already written, must lower this, or the drain waits for a line that does not
  // come.
  std::size_t loops = 0;
};

TEST_F(AutoRaid, SwitchesItselfOffAtHalfPast47HoursWithoutRaiding) {
  writeConfig(R"({"enabled": true, "scheduleTime": "04:15", "preferCriteria": "most_viewers", "extra": 1})");
  liveFor(47h + 30min + 1s);
  start();
  // The checks below run as soon as the flag drops, so the loop must have saved the file and
  // written its log lines before clearing it.
  ASSERT_TRUE(waitUntil([&] { return !raid::is_auto_raid_running(rig.core.record<raid::State>()); }));
  loops = 0;  // ended by itself

  // The switch goes to false and the other two settings survive, while the unknown "extra" field
  // is dropped by the rewrite.
  EXPECT_EQ(testing_support::slurp(configFile()),
            "{\n  \"enabled\": false,\n  \"scheduleTime\": \"04:15\",\n  \"preferCriteria\": \"most_viewers\"\n}");
  // A single start accounts for both lines.
  EXPECT_EQ(lines("[AutoRaid] Scheduler started"), 2u);
  EXPECT_EQ(lines("[AutoRaid] Divede uptime: 47.5 hours"), 1u);
  EXPECT_EQ(lines("[AutoRaid] Auto-raid trigger point reached at 47.5 hours"), 1u);
  EXPECT_EQ(lines("[AutoRaid] Scheduler stopped"), 0u);
  for (const auto& r : rig.fake.requests()) EXPECT_NE(r.path, "/helix/raids");
  EXPECT_EQ(uptimeChecks(), 1u);  // at once, without a first sleep
  EXPECT_EQ(rig.outcome("is_auto_raid_running"), "ok: false");
}

TEST_F(AutoRaid, OneSecondShortOfTheTriggerGoesOn) {
  writeConfig(R"({"enabled": true, "scheduleTime": "03:00", "preferCriteria": "recent_raiders"})");
  liveFor(47h + 29min + 59s);
  start();
  // One sleeper means the loop has finished its first check, so its log lines can be read and an
  // advance will wake it.
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  // 47.4833 hours: the line rounds to 47.5, the trigger does not.
  EXPECT_EQ(lines("[AutoRaid] Divede uptime: 47.5 hours"), 1u);
  EXPECT_TRUE(raid::is_auto_raid_running(rig.core.record<raid::State>()));
  EXPECT_EQ(lines("[AutoRaid] Auto-raid trigger point reached at 47.5 hours"), 0u);

  // The next check, a period later, triggers.
  clock.advance(kPeriod);
  // The uptime is now 47 h 34 min, or 2854 / 60, about 47.57 hours, which is past 47.5.
  ASSERT_TRUE(waitUntil([&] { return !raid::is_auto_raid_running(rig.core.record<raid::State>()); }));
  loops = 0;
  EXPECT_EQ(uptimeChecks(), 2u);
}

TEST_F(AutoRaid, OneLoopAtATime) {
  writeConfig(R"({"enabled": true, "scheduleTime": "03:00", "preferCriteria": "recent_raiders"})");
  liveFor(1h);
  start();
  // A second start while running does nothing at all.
  const auto started = lines("[AutoRaid] Scheduler started");
  EXPECT_EQ(rig.outcome("start_auto_raid_scheduler"), "ok: null");
  // Still one sleeper and one check: the ignored start added no second loop.
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  EXPECT_EQ(lines("[AutoRaid] Scheduler started"), started);
  EXPECT_EQ(uptimeChecks(), 1u);

  // A stop and a start within the first loop's sleep: the old loop ends when it wakes, and only
  // the new one checks from then on.
  rig.call("stop_auto_raid_scheduler");
  start();
  // Two sleepers: the old loop has not woken since the stop, and the new one has already made its
  // own first check.
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 2; }));
  EXPECT_EQ(uptimeChecks(), 2u);
  // The old loop will write its stopped line during the advances below, before the drain starts
  // counting.
  --loops;
  for (std::size_t period = 1; period <= 2; ++period) {
    clock.advance(kPeriod);
    // Each period adds one check, giving 3 and then 4. The running flag is true again after the
    // restart, so an old loop that looked at nothing else would carry on, leaving two sleepers and
    // two checks a period.
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1 && uptimeChecks() == 2 + period; }));
  }
  EXPECT_EQ(lines("[AutoRaid] Scheduler stopped"), 2u);  // the stop's line and the old loop's
  EXPECT_TRUE(raid::is_auto_raid_running(rig.core.record<raid::State>()));
}

TEST_F(AutoRaid, ADisabledOrUnreadableConfigurationIdles) {
  writeConfig(R"({"enabled": false, "scheduleTime": "03:00", "preferCriteria": "recent_raiders"})");
  liveFor(1h);
  start();
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  // Without preferCriteria the file cannot be read as a configuration, so the loop idles although
  // enabled is true.
  writeConfig(R"({"enabled": true, "scheduleTime": "03:00"})");
  clock.advance(kPeriod);
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  EXPECT_EQ(uptimeChecks(), 0u);

  // Enabled again: the next wake checks; a refusal or a failure is no reason to stop.
  writeConfig(R"({"enabled": true, "scheduleTime": "03:00", "preferCriteria": "recent_raiders"})");
  rig.fake.answer("GET", "/helix/streams", 401, R"({"message":"Invalid OAuth token"})");
  clock.advance(kPeriod);
  // The count shows that the check was made and the sleeper shows that it is over, so the canned
  // answer can be changed without touching a request under way.
  ASSERT_TRUE(waitUntil([&] { return uptimeChecks() == 1 && clock.waiting() == 1; }));
  rig.fake.clearAnswers();
  // A live entry without started_at is a parse failure, which is logged, unlike an empty
  // started_at, which reads as not live.
  rig.fake.answer("GET", "/helix/streams", 200, R"({"data":[{"user_id":"41245072"}]})");
  clock.advance(kPeriod);
  ASSERT_TRUE(waitUntil([&] { return uptimeChecks() == 2 && clock.waiting() == 1; }));
  EXPECT_TRUE(
      log.contains("[AutoRaid] Error checking stream: Failed to parse stream info: missing field `started_at`"));
  EXPECT_TRUE(raid::is_auto_raid_running(rig.core.record<raid::State>()));
}

// Calls the uptime query directly, without the scheduler. The result has two layers: the outer one
// tells success from failure, the inner one is empty when there is no live stream.
TEST_F(AutoRaid, NotLiveAnswers) {
  const std::vector<std::pair<int, std::string>> answers = {
      {200, R"({"data":[]})"},
      {401, R"({"message":"Invalid OAuth token"})"},
      {200, R"({"data":[{"started_at":""}]})"},
  };
  for (const auto& [status, body] : answers) {
    SCOPED_TRACE(body);
    rig.fake.clearAnswers();
    rig.fake.answer("GET", "/helix/streams", status, body);
    auto checking = raid::get_divede_uptime(
        {HelixRig::kToken, HelixRig::kBroadcaster, rig.core.record<twitch::SharedState>().helix_limiter});
    auto uptime = testing_support::run(std::move(checking));
    ASSERT_TRUE(uptime) << uptime.error();
    EXPECT_FALSE(*uptime);
  }
  // The first of two entries counts; whole minutes only, and a start in the future is negative.
  const auto at = [&](std::chrono::seconds ago) { return core::rfc3339(core::wallNow() - ago); };
  // Seconds are cut off towards zero: 2 h 59 min 59 s gives 179 minutes, and -90 s gives -1
  // minute, not -2.
  const std::vector<std::pair<std::chrono::seconds, double>> uptimes = {{2h + 59min + 59s, 179.0 / 60},
                                                                        {-90s, -1.0 / 60}};
  for (const auto& [ago, hours] : uptimes) {
    rig.fake.clearAnswers();
    // The second entry started 100 hours ago, so picking it by mistake would show at once in the
    // result.
    rig.fake.answer("GET", "/helix/streams", 200,
                    Json{{"data", {{{"started_at", at(ago)}}, {{"started_at", at(100h)}}}}}.dump());
    auto checking = raid::get_divede_uptime(
        {HelixRig::kToken, HelixRig::kBroadcaster, rig.core.record<twitch::SharedState>().helix_limiter});
    auto uptime = testing_support::run(std::move(checking));
    ASSERT_TRUE(uptime && *uptime);
    EXPECT_DOUBLE_EQ(**uptime, hours);
  }
}

// The remaining time is 47.5 minus the uptime, held at zero from below: 10.25 leaves 37.25, while
// 50 would give -2.5 and reads 0.0.
TEST_F(AutoRaid, Status) {
  // Stopped: the file's switch and nulls, without asking Twitch.
  writeConfig(R"({"enabled": true, "scheduleTime": "03:00", "preferCriteria": "recent_raiders"})");
  EXPECT_EQ(rig.outcome("get_auto_raid_status"),
            R"(ok: {"enabled":true,"isRunning":false,"divedeUptimeHours":null,"hoursUntilTrigger":null})");
  EXPECT_TRUE(rig.fake.requests().empty());

  // Running (idle: the file says disabled) with a stream live for a while.
  writeConfig(R"({"enabled": false, "scheduleTime": "03:00", "preferCriteria": "recent_raiders"})");
  // The disabled file keeps the loop from asking Twitch, so the uptimes below come from the status
  // command's own question.
  start();
  liveFor(10h + 15min + 1s);
  EXPECT_EQ(rig.outcome("get_auto_raid_status"),
            R"(ok: {"enabled":false,"isRunning":true,"divedeUptimeHours":10.25,"hoursUntilTrigger":37.25})");
  liveFor(50h + 1s);
  EXPECT_EQ(rig.outcome("get_auto_raid_status"),
            R"(ok: {"enabled":false,"isRunning":true,"divedeUptimeHours":50.0,"hoursUntilTrigger":0.0})");
  rig.fake.channel().goOffline();
  EXPECT_EQ(rig.outcome("get_auto_raid_status"),
            R"(ok: {"enabled":false,"isRunning":true,"divedeUptimeHours":null,"hoursUntilTrigger":null})");
  // With no user id there is nobody to ask about, so the status falls back to nulls instead of
  // failing, even though the stream is live.
  rig.core.record<twitch::SharedState>().with([](twitch::State& s) { s.user_id.reset(); });
  liveFor(1h);
  EXPECT_EQ(rig.outcome("get_auto_raid_status"),
            R"(ok: {"enabled":false,"isRunning":true,"divedeUptimeHours":null,"hoursUntilTrigger":null})");

  // An unreadable file does fail the status, also while the scheduler runs.
  writeConfig(R"({"enabled": false, "scheduleTime": "03:00"})");
  EXPECT_EQ(rig.outcome("get_auto_raid_status"), "Failed to load auto-raid config");
  EXPECT_EQ(rig.outcome("get_auto_raid_config"), "Failed to load auto-raid config");
}

TEST_F(AutoRaid, ConfigurationFile) {
  // Without a file the defaults are returned, and reading them does not create one.
  EXPECT_EQ(rig.outcome("get_auto_raid_config"),
            R"(ok: {"enabled":false,"scheduleTime":"03:00","preferCriteria":"recent_raiders"})");
  EXPECT_FALSE(std::filesystem::exists(configFile()));

  // The first save makes the folder.
  EXPECT_EQ(rig.outcome("save_auto_raid_config",
                        R"({"config":{"enabled":true,"scheduleTime":"22:00","preferCriteria":"any"}})"),
            "ok: null");
  EXPECT_TRUE(log.contains("[Raid] Saved auto-raid config: enabled=true"));
  EXPECT_EQ(testing_support::slurp(configFile()),
            "{\n  \"enabled\": true,\n  \"scheduleTime\": \"22:00\",\n  \"preferCriteria\": \"any\"\n}");

  // A record the rules refuse is refused before anything is written.
  for (const char* config : {R"({"enabled":true,"scheduleTime":"22:00"})",
                             R"({"enabled":null,"scheduleTime":"22:00","preferCriteria":"any"})",
                             R"({"enabled":"yes","scheduleTime":"22:00","preferCriteria":"any"})"}) {
    auto reply = rig.call("save_auto_raid_config", fmt::format(R"({{"config":{}}})", config));
    EXPECT_FALSE(reply.ok) << config;
  }
  // The reader is strict: a repeated key, text after the closing brace and an array in place of an
  // object each make the file unreadable.
  for (const char* text : {R"({"enabled":true,"enabled":false,"scheduleTime":"1","preferCriteria":"a"})",
                           R"({"enabled":true,"scheduleTime":"1","preferCriteria":"a"} x)", "[true,\"1\",\"a\"]"}) {
    writeConfig(text);
    EXPECT_EQ(rig.outcome("get_auto_raid_config"), "Failed to load auto-raid config") << text;
  }
  // A damaged file is set aside, not lost, when a save replaces it.
  EXPECT_EQ(rig.outcome("save_auto_raid_config",
                        R"({"config":{"enabled":false,"scheduleTime":"22:00","preferCriteria":"any"}})"),
            "ok: null");
  // One copy, of the array text that was on disk at this save. The earlier damaged texts were
  // overwritten directly by the test, and failing to read them set nothing aside.
  EXPECT_EQ(testing_support::setAsideCopies(configFile()).size(), 1u);
}

// The user id goes first and the token second. The last refusal names the token although both are
// missing, so the token is checked first. Refused starts leave no loop behind, so the fixture has
// nothing to drain.
TEST_F(AutoRaid, StartNeedsASession) {
  rig.core.record<twitch::SharedState>().with([](twitch::State& s) { s.user_id.reset(); });
  EXPECT_EQ(rig.outcome("start_auto_raid_scheduler"), "No user ID");
  rig.core.record<twitch::SharedState>().with([](twitch::State& s) { s.access_token.reset(); });
  EXPECT_EQ(rig.outcome("start_auto_raid_scheduler"), "Not authenticated");
  EXPECT_EQ(rig.outcome("is_auto_raid_running"), "ok: false");
  EXPECT_TRUE(rig.fake.requests().empty());
}

}  // namespace
