// Every viewer's redemption takes one road whichever way it was found: the same redemptions fed
// through EventSub, through the polling passes and through both give the same OBS and Hue calls,
// the same histories and the same statuses on Twitch. Against the Twitch, Hue bridge and
// obs-websocket fakes, every wait on the test clock. Also: nothing replays after a restart, and
// the redemptions of one cycle play in the order viewers redeemed them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core.h"
#include "features/eventsub/router.h"
#include "peers/hue/credentials.h"
#include "peers/obs/connection.h"
#include "features/redemptions/polling.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/records.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/stamps.h"
#include "fakes/hue/bridge.h"
#include "support/helix_rig.h"
#include "support/obs_fixture.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::LogWaiter;
using testing_support::run;
using testing_support::waitUntil;
using redemptions::SceneSwitchConfig;
using redemptions::SmartHomeConfig;
using namespace std::chrono_literals;

// Feeds redemptions to a whole program and reads back what reached the OBS, Hue and Twitch fakes.
// The first four tests build a fresh World for each Road; the last two use one World and look at a
// restart and at play order. World::redeem lists a redemption on Twitch and then delivers it as an
// EventSub notification, by a polling pass, or both, so that with both a second handling would
// show up as an extra scene request or light recall. Scene waits run beside the test, so a step
// that starts one goes through World::after before the clock is advanced.
enum class Road { EventSub, Polling, Both };
// The tests loop over this list, so a road added to the enum is not exercised until it is added
// here too.
constexpr Road kRoads[] = {Road::EventSub, Road::Polling, Road::Both};

// The text goes into SCOPED_TRACE, so a failed check tells which road it failed on.
const char* nameOf(Road road) {
  switch (road) {
    case Road::EventSub:
      return "EventSub";
    case Road::Polling:
      return "polling";
    case Road::Both:
      return "EventSub, then polling";
  }
  // Reached by a value outside the enumerators; the switch has no default, which lets a compiler
  // warn when a new road lacks its case.
  return "?";
}

// One program with its own home: a signed-in core, a bridge saved in "hue_config.json" with
// scenes L and M on group 1, OBS showing "Main", and the EventSub session's credentials set.
// Every program-scene request is kept as "<scene>@<seconds on the test clock>".
struct World {
  // The fake OBS gets its scenes and handler before connect_obs runs, so the program meets them
  // complete from its first request. Checks here are EXPECT because a fatal assertion returns from
  // the function, which a constructor does not permit.
  World() {
    user = bridge.addUser();
    EXPECT_TRUE(hue::save_credentials(bridge.address(), user));
    Json scenes = Json::object();
    for (const char* id : {"L", "M"})
      scenes[id] = Json{{"name", id}, {"group", "1"}, {"lights", {"1"}}, {"lightstates", Json::object()}};
    bridge.setResources("scenes", scenes);
    obs.scenes = {"Main", "A", "B"};
    obs.programScene = "Main";
    // Records the request before any answer is given and leaves the answer to the fake. `shown`
    // therefore lists what was asked for, not what OBS accepted: the refused scene "Missing" is in
    // it as well. The handler keeps `this`, so a World has to stay where it was built.
    obs.handler = [this](const std::string& type, const Json& data) -> std::optional<fakes::ObsReply> {
      if (type == "SetCurrentProgramScene") shown.push_back(data.value("sceneName", std::string()) + "@" + at());
      return std::nullopt;
    };
    EXPECT_TRUE(call("connect_obs", Json{{"config", obs.config()}}).ok);
    // Set by hand, since redeem passes its frames straight to the message handler. The token,
    // broadcaster and limiter are the same ones poll uses.
    core.state.eventsub.EVENTSUB_CREDENTIALS =
        eventsub::Credentials{testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster, "client",
                              core.state.twitch.helix_limiter};
  }
  // A destructor's body runs before its members are destroyed, so the connection is closed while
  // both the fake OBS and the core still exist.
  ~World() { run(obs::disconnect_obs(core.state.obs)); }

  // Whole seconds since `start`, cut rather than rounded. After advances of 1s, 2s and 3s it reads
  // "6".
  std::string at() const {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count());
  }
  app::Reply call(const std::string& name, const Json& args = Json::object()) {
    return testing_support::call(core, name, core::json::dump(args));
  }
  redemptions::RedemptionsState& state() { return core.state.redemptions; }

  // Each reward is created on the Twitch fake and its configuration put straight into the
  // program's cache, replacing what was there. Nothing is written to the settings here, so a
  // second core has to be given its configurations separately.
  void configure(std::vector<SmartHomeConfig> lights, std::vector<SceneSwitchConfig> scenes) {
    for (const auto& config : lights)
      helix.fake.rewards().addReward({.id = config.reward_id, .title = config.reward_id});
    for (const auto& config : scenes)
      helix.fake.rewards().addReward({.id = config.reward_id, .title = config.reward_id});
    // The lists go in as coroutine parameters, which the coroutine frame keeps, and not as
    // captures, which would belong to the temporary lambda.
    run([](redemptions::RedemptionsState& state, std::vector<SmartHomeConfig> lights,
           std::vector<SceneSwitchConfig> scenes) -> QCoro::Task<> {
      auto pendingLock = state.SMART_HOME_CONFIGS.lock();
      *co_await std::move(pendingLock) = std::move(lights);
      auto pendingLock2 = state.SCENE_SWITCH_CONFIGS.lock();
      *co_await std::move(pendingLock2) = std::move(scenes);
    }(state(), std::move(lights), std::move(scenes)));
  }

  // A viewer redeems now; the road finds it.
  void redeem(Road road, const std::string& id, const std::string& reward, const std::string& status = "UNFULFILLED") {
    // One text serves both the Twitch listing and the event, so both roads see the same moment. It
    // is system time, which advancing the test clock does not move.
    const std::string redeemedAt = core::rfc3339(std::chrono::system_clock::now());
    // Listed before delivery, because handling it may change its status on Twitch, and the fake
    // has to know the id by then.
    helix.fake.rewards().addRedemption({id, reward, "viewer-" + id, redeemedAt, status});
    if (road != Road::Polling) {
      // EventSub writes the status in lower case where the Twitch listing has it in upper case, so
      // "FULFILLED" becomes "fulfilled" and anything else "unfulfilled".
      Json event = {{"id", id},
                    {"broadcaster_user_id", testing_support::HelixRig::kBroadcaster},
                    {"user_name", "viewer-" + id},
                    {"reward", {{"id", reward}, {"title", reward}}},
                    {"status", status == "FULFILLED" ? "fulfilled" : "unfulfilled"},
                    {"redeemed_at", redeemedAt}};
      // The message id is built from the redemption id, so "keep" travels as "m-keep" and no two
      // redemptions of a test look like one repeated message.
      Json frame = {{"metadata",
                     {{"message_id", "m-" + id},
                      {"message_type", "notification"},
                      {"subscription_type", "channel.channel_points_custom_reward_redemption.add"}}},
                    {"payload", {{"event", event}}}};
      eventsub::Context context{core.state.eventsub, core.state.redemptions, core.state.chess,
                                core.state.wordle,   core.state.obs,         core.state.twitch_chat};
      EXPECT_TRUE(run(eventsub::handle_eventsub_message(context, core::json::dump(frame))));
    }
    // For Road::Both the handler has returned by now, so the pass finds a redemption that EventSub
    // has already delivered.
    if (road != Road::EventSub) poll();
  }
  // One light pass and one scene pass, sharing the same run. Scenes taken up here may still be
  // playing when it returns, hence the waits on log lines in the tests.
  void poll() {
    redemptions::PollingRun with{
        state(),
        {testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster, core.state.twitch.helix_limiter}};
    run(redemptions::poll_redemptions_internal(with));
    run(redemptions::poll_scene_switch_internal(with));
  }
  // Runs `step` and waits for a log line that contains `needle`.
  static void after(const std::string& needle, const std::function<void()>& step) {
    // Created before the step, as a line logged while the step runs would otherwise be missed. A
    // failed ASSERT leaves this helper but not the test that called it.
    LogWaiter waiter(needle);
    step();
    ASSERT_TRUE(waiter.wait()) << needle;
  }
  std::string twitchStatus(const std::string& id) { return helix.fake.rewards().redemption(id)->status; }
  Json queue() { return *core::json::parse(call("get_scene_switch_queue_status").json); }
  Json lights() { return *core::json::parse(call("get_smart_home_queue_status").json); }
  // Keeps the order of the entries, so comparing the result checks order as well as content.
  static std::vector<std::string> field(const Json& entries, const char* key) {
    std::vector<std::string> values;
    for (const auto& entry : entries) values.push_back(entry[key].get<std::string>());
    return values;
  }
  // Takes the recalls out of the fake: a second call returns just what arrived in between, and an
  // empty list means the lights were left alone.
  std::vector<std::string> recalls() { return bridge.takeSceneRecalls(user); }

  // Members are built from here down and destroyed in reverse. The home comes before the program
  // that uses it, `core` refers into `helix`, and `start` reads `clock`, so their order matters.
  testing_support::TempHome home;
  fakes::HueBridgeFake bridge;
  testing_support::HelixRig helix;
  app::Core& core = helix.core;
  fakes::FakeObs obs;
  core::TestClock clock;
  core::Clock::time_point start = clock.now();
  std::string user;
  std::vector<std::string> shown;
};

// The id doubles as the title. Without `seconds` a switch completes with no wait on the clock,
// which the last two tests depend on.
SceneSwitchConfig sceneReward(const char* id, const char* target, std::optional<std::uint32_t> seconds,
                              bool autoFulfill = true) {
  return {id, id, std::string(target), autoFulfill, seconds, std::nullopt};
}

TEST(RedemptionRoads, ARewardThatNeedsApprovalWaitsUnfulfilledAndIsChargedOnlyWhenItPlays) {
  for (Road road : kRoads) {
    SCOPED_TRACE(nameOf(road));
    World w;
    w.configure({}, {sceneReward("asks", "A", 5, false)});
    ASSERT_TRUE(w.call("set_master_obs_scene", Json{{"sceneName", "Main"}}).ok);
    w.redeem(road, "keep", "asks");
    w.redeem(road, "drop", "asks");
    // Entries stand in the order they were redeemed, so index 0 is "keep" and 1 is "drop".
    // Approving and rejecting take the entry's own "id", not the redemption id.
    auto pending = w.queue()["pending_approval"];
    ASSERT_EQ(World::field(pending, "redemption_id"), (std::vector<std::string>{"keep", "drop"}));
    EXPECT_TRUE(w.shown.empty());
    EXPECT_EQ(w.twitchStatus("keep"), "UNFULFILLED");

    // Rejected: refunded at once. Approved: fulfilled once OBS shows it.
    EXPECT_EQ(w.call("reject_scene_switch", Json{{"queueId", pending[1]["id"]}}).json, "null");
    EXPECT_EQ(w.twitchStatus("drop"), "CANCELED");
    // The log line shows that the wait on the test clock has begun. Advancing sooner could move
    // the time on before there is a wait to end.
    World::after("Waiting 5 seconds", [&] { w.call("approve_scene_switch", Json{{"queueId", pending[0]["id"]}}); });
    // The status is polled for because the log line awaited above speaks of the scene's wait, not
    // of the fulfilment.
    ASSERT_TRUE(waitUntil([&] { return w.twitchStatus("keep") == "FULFILLED"; }));
    World::after("Queue empty, processor stopped", [&] { w.clock.advance(5s); });
    // A is requested at 0 and, after its 5 seconds, the master Main at 5; the rejected redemption
    // leaves no trace.
    EXPECT_EQ(w.shown, (std::vector<std::string>{"A@0", "Main@5"}));
    EXPECT_EQ(World::field(w.queue()["history"], "status"), std::vector<std::string>{"completed"});
    // Polling again changes nothing.
    w.poll();
    EXPECT_TRUE(w.queue()["pending_approval"].empty());
    EXPECT_EQ(w.shown.size(), 2u);
  }
}

TEST(RedemptionRoads, OverlappingViewerScenesPlayInTurnAndEndOnTheMaster) {
  for (Road road : kRoads) {
    SCOPED_TRACE(nameOf(road));
    World w;
    w.configure({}, {sceneReward("sa", "A", 3), sceneReward("sb", "B", 3)});
    ASSERT_TRUE(w.call("set_master_obs_scene", Json{{"sceneName", "Main"}}).ok);
    World::after("Waiting 3 seconds", [&] { w.redeem(road, "first", "sa"); });
    w.clock.advance(1s);
    // No log line to wait for: A still has 2 of its 3 seconds to go, so this one just joins the
    // queue.
    w.redeem(road, "second", "sb");
    // The clock reaches 3: A ends, Main is requested, B starts its own wait. The fresh waiter does
    // not count the line A logged earlier.
    World::after("Waiting 3 seconds", [&] { w.clock.advance(2s); });
    World::after("Queue empty, processor stopped", [&] { w.clock.advance(3s); });
    // The master is requested between the two scenes as well as at the end, and B gets its full 3
    // seconds, from 3 to 6.
    EXPECT_EQ(w.shown, (std::vector<std::string>{"A@0", "Main@3", "B@3", "Main@6"}));
    ASSERT_TRUE(waitUntil([&] { return w.twitchStatus("second") == "FULFILLED"; }));
    EXPECT_EQ(w.twitchStatus("first"), "FULFILLED");
    // History lists the newest first, the reverse of the playing order.
    EXPECT_EQ(World::field(w.queue()["history"], "redemption_id"), (std::vector<std::string>{"second", "first"}));
  }
}

TEST(RedemptionRoads, ATimedLightSceneReturnsToTheMasterAndIsRecorded) {
  for (Road road : kRoads) {
    SCOPED_TRACE(nameOf(road));
    World w;
    // Scene L on group 1 for 2 seconds, with no return scene of its own, so the master set next is
    // what the lights go back to.
    w.configure({{"light", "light", std::string("L"), std::string("1"), false, 2, std::nullopt}}, {});
    ASSERT_TRUE(w.call("set_master_hue_scene", Json{{"sceneId", "M"}, {"groupId", "1"}}).ok);
    World::after("Timer started for glow", [&] { w.redeem(road, "glow", "light"); });
    EXPECT_EQ(w.recalls(), std::vector<std::string>{"L@1"});
    World::after("Successfully returned to scene: M", [&] { w.clock.advance(2s); });
    EXPECT_EQ(w.recalls(), std::vector<std::string>{"M@1"});
    EXPECT_EQ(World::field(w.lights()["history"], "redemption_id"), std::vector<std::string>{"glow"});
    // The configuration's auto-fulfil flag is off, yet a light redemption that was shown ends as
    // fulfilled.
    EXPECT_EQ(w.twitchStatus("glow"), "FULFILLED");
    w.poll();
    EXPECT_TRUE(w.recalls().empty());
  }
}

TEST(RedemptionRoads, ARefusedSceneIsRefundedAndFreesTheQueue) {
  for (Road road : kRoads) {
    SCOPED_TRACE(nameOf(road));
    World w;
    w.configure({}, {sceneReward("bad", "Missing", 30), sceneReward("good", "A", 5)});
    ASSERT_TRUE(w.call("set_master_obs_scene", Json{{"sceneName", "Main"}}).ok);
    // The refused scenes ask for 30 seconds and "good" for 5. This line can come without any
    // advance of the clock just because a refusal gives up its turn at once.
    World::after("Waiting 5 seconds", [&] {
      w.redeem(road, "refused", "bad");
      // One that skipped Twitch's request queue is already fulfilled and cannot be refunded.
      w.redeem(road, "skipped-queue", "bad", "FULFILLED");
      w.redeem(road, "shown", "good");
    });
    EXPECT_EQ(w.shown, (std::vector<std::string>{"Missing@0", "Missing@0", "A@0"}));
    ASSERT_TRUE(
        waitUntil([&] { return w.twitchStatus("refused") == "CANCELED" && w.twitchStatus("shown") == "FULFILLED"; }));
    EXPECT_EQ(w.twitchStatus("skipped-queue"), "FULFILLED");
    World::after("Queue empty, processor stopped", [&] { w.clock.advance(5s); });
    auto history = w.queue()["history"];
    EXPECT_EQ(World::field(history, "status"), (std::vector<std::string>{"completed", "failed", "failed"}));
    // With the newest first, index 1 is "skipped-queue"; its error is kept in the history although
    // it got no refund.
    EXPECT_EQ(history[1]["error"], "OBS error (600): No source was found by the name of `Missing`.");
  }
}

TEST(RedemptionRoads, NothingIsActedOnAgainAfterARestart) {
  World w;
  w.configure({}, {sceneReward("sa", "A", std::nullopt)});
  // Played before the restart and listed as fulfilled since: Twitch still lists it among the
  // newest, within the 300 seconds.
  World::after("Completed processing: before", [&] { w.redeem(Road::EventSub, "before", "sa"); });
  // Put on the list alone, already fulfilled, so the polling pass below is the one to find it.
  w.helix.fake.rewards().addRedemption(
      {"polled", "sa", "viewer", core::rfc3339(std::chrono::system_clock::now()), "FULFILLED"});
  World::after("Completed processing: polled", [&] { w.poll(); });
  const auto file = core::folders::appSupport() / "processed_scene_switch_redemptions.json";
  // Oldest first. The pass also saw "before" on the list and neither played it nor stored it
  // twice.
  EXPECT_EQ(testing_support::slurp(file), R"(["before","polled"])");

  // A second core in the same home stands for the restarted program and reads the files the first
  // one wrote. Its scene configurations are set by hand, as configure filled just the first core's
  // cache.
  app::Core restarted;
  run([](redemptions::RedemptionsState& state, std::vector<SceneSwitchConfig> scenes) -> QCoro::Task<> {
    auto pendingLock3 = state.SCENE_SWITCH_CONFIGS.lock();
    *co_await std::move(pendingLock3) = std::move(scenes);
  }(restarted.state.redemptions, {sceneReward("sa", "A", std::nullopt)}));
  testing_support::LogCapture logs;
  redemptions::PollingRun with{restarted.state.redemptions,
                               {testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster,
                                restarted.state.twitch.helix_limiter}};
  run(redemptions::poll_scene_switch_internal(with));
  EXPECT_FALSE(logs.contains("Processing from viewer"));
  auto status = *core::json::parse(testing_support::call(restarted, "get_scene_switch_queue_status").json);
  EXPECT_TRUE(status["queue"].empty());
  EXPECT_TRUE(status["active_switch"].is_null());
  // Both plays come from the saved history, as the new core has played nothing itself.
  EXPECT_EQ(status["history"].size(), 2u);

  // The file keeps the newest 500 ids.
  for (int i = 0; i < 505; ++i)
    ASSERT_TRUE(run(redemptions::take_redemption(restarted.state.redemptions, redemptions::HandledKind::SceneSwitch,
                                                 "many-" + std::to_string(i))));
  auto stored = core::json::readText<std::vector<std::string>>(testing_support::slurp(file));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 500u);
  EXPECT_EQ(stored->front(), "many-5");
  EXPECT_EQ(stored->back(), "many-504");
}

TEST(RedemptionRoads, OneCyclesRedemptionsPlayInTheOrderViewersRedeemedThem) {
  World w;
  w.configure({}, {sceneReward("sa", "A", std::nullopt), sceneReward("sb", "B", std::nullopt)});
  // Twitch lists the newest first; the earliest is of the other reward, listed later.
  const auto now = std::chrono::system_clock::now();
  // All three moments are counted back from one `now`, which makes the order 9, 5, 2 seconds ago
  // certain however long the calls take.
  w.helix.fake.rewards().addRedemption({"later", "sa", "viewer-later", core::rfc3339(now - 5s), "UNFULFILLED"});
  w.helix.fake.rewards().addRedemption({"newest", "sa", "viewer-newest", core::rfc3339(now - 2s), "UNFULFILLED"});
  w.helix.fake.rewards().addRedemption({"earliest", "sb", "viewer-earliest", core::rfc3339(now - 9s), "UNFULFILLED"});
  World::after("Completed processing: newest", [&] { w.poll(); });
  // B was redeemed 9 seconds ago and goes first although its reward was configured second. No
  // scene has a duration, so all three play at second 0.
  EXPECT_EQ(w.shown, (std::vector<std::string>{"B@0", "A@0", "A@0"}));
  EXPECT_EQ(World::field(w.queue()["history"], "redemption_id"),
            (std::vector<std::string>{"newest", "later", "earliest"}));
  for (const auto& request : w.helix.fake.requests()) {
    if (request.method != "GET" || request.path.find("redemptions") == std::string::npos) continue;
    const auto sort = request.params.find("sort");
    ASSERT_NE(sort, request.params.end());
    // Twitch lists the oldest first unless told otherwise, and a limited page of a long backlog
    // would then leave out the fresh redemptions.
    EXPECT_EQ(sort->second, "NEWEST");
  }
}

}  // namespace
