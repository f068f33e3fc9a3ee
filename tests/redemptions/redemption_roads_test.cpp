// Every viewer's redemption takes one road whichever way it was found: the same redemptions fed
// through EventSub, through the polling passes and through both give the same OBS and Hue calls,
// the same histories, the same game and automation effects and the same statuses on Twitch.
// Against the Twitch, Hue bridge and obs-websocket fakes, every wait on the test clock. Also:
// nothing replays after a restart, the redemptions of one cycle play in the order viewers redeemed
// them, and a loop over many game and automation rewards keeps to its share of Twitch's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chess/game.h"
#include "features/eventsub/router.h"
#include "peers/hue/credentials.h"
#include "features/obs/connection.h"
#include "features/redemptions/polling.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/records.h"
#include "features/wordle/game.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/stamps.h"
#include "core/wall_clock.h"
#include "fakes/hue/bridge.h"
#include "features/chess/state.h"
#include "features/eventsub/state.h"
#include "features/redemptions/state.h"
#include "features/wordle/state.h"
#include "peers/obs/state.h"
#include "peers/twitch/state.h"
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

enum class Road { EventSub, Polling, Both };
constexpr Road kRoads[] = {Road::EventSub, Road::Polling, Road::Both};

const char* nameOf(Road road) {
  switch (road) {
    case Road::EventSub:
      return "EventSub";
    case Road::Polling:
      return "polling";
    case Road::Both:
      return "EventSub, then polling";
  }
  return "?";
}

// One program with its own home: a signed-in core, a bridge saved in "hue_config.json" with
// scenes L and M on group 1, OBS showing "Main", and the EventSub session's credentials set.
// Every program-scene request is kept as "<scene>@<seconds on the test clock>".
struct World {
  World() {
    user = bridge.addUser();
    EXPECT_TRUE(hue::save_credentials(bridge.address(), user));
    Json scenes = Json::object();
    for (const char* id : {"L", "M"})
      scenes[id] = Json{{"name", id}, {"group", "1"}, {"lights", {"1"}}, {"lightstates", Json::object()}};
    bridge.setResources("scenes", scenes);
    obs.scenes = {"Main", "A", "B"};
    obs.programScene = "Main";
    obs.handler = [this](const std::string& type, const Json& data) -> std::optional<fakes::ObsReply> {
      if (type == "SetCurrentProgramScene") shown.push_back(data.value("sceneName", std::string()) + "@" + at());
      return std::nullopt;
    };
    EXPECT_TRUE(call("connect_obs", Json{{"config", obs.config()}}).ok);
    core.record<eventsub::State>().EVENTSUB_CREDENTIALS =
        eventsub::Credentials{testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster, "client",
                              core.record<twitch::SharedState>().helix_limiter};
  }
  ~World() { run(obs::disconnect_obs(core.record<obs::SharedState>())); }

  std::string at() const {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count());
  }
  app::Reply call(const std::string& name, const Json& args = Json::object()) {
    return testing_support::call(core, name, core::json::dump(args));
  }
  redemptions::RedemptionsState& state() { return core.record<redemptions::RedemptionsState>(); }

  void configure(std::vector<SmartHomeConfig> lights, std::vector<SceneSwitchConfig> scenes) {
    for (const auto& config : lights)
      helix.fake.rewards().addReward({.id = config.reward_id, .title = config.reward_id});
    for (const auto& config : scenes)
      helix.fake.rewards().addReward({.id = config.reward_id, .title = config.reward_id});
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
    deliver(road, id, reward, status);
    if (road != Road::EventSub) poll();
  }
  // A viewer redeemed at `at`: Twitch lists it, and EventSub delivers it unless the road is
  // polling alone.
  void deliver(Road road, const std::string& id, const std::string& reward, const std::string& status = "UNFULFILLED",
               std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) {
    const std::string redeemedAt = core::rfc3339(at);
    helix.fake.rewards().addRedemption({id, reward, "viewer-" + id, redeemedAt, status});
    if (road != Road::Polling) {
      Json event = {{"id", id},
                    {"broadcaster_user_id", testing_support::HelixRig::kBroadcaster},
                    {"user_name", "viewer-" + id},
                    {"reward", {{"id", reward}, {"title", reward}}},
                    {"status", status == "FULFILLED" ? "fulfilled" : "unfulfilled"},
                    {"redeemed_at", redeemedAt}};
      Json frame = {{"metadata",
                     {{"message_id", "m-" + id},
                      {"message_type", "notification"},
                      {"subscription_type", "channel.channel_points_custom_reward_redemption.add"}}},
                    {"payload", {{"event", event}}}};
      eventsub::Context context{core.record<eventsub::State>(), core.record<redemptions::RedemptionsState>()};
      EXPECT_TRUE(run(eventsub::handle_eventsub_message(context, core::json::dump(frame))));
    }
  }
  void poll() { pollCore(core); }
  // One cycle of the loop's passes but text-to-speech, on `program`'s records.
  static void pollCore(app::Program& program) {
    redemptions::PollingRun with{program.record<redemptions::RedemptionsState>(),
                                 {testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster,
                                  program.record<twitch::SharedState>().helix_limiter},
                                 false,
                                 program.record<eventsub::State>().claimants};
    run(redemptions::poll_redemptions_internal(with));
    run(redemptions::poll_scene_switch_internal(with));
    run(redemptions::poll_reward_actions_internal(with));
  }

  // The game and automation rewards: "undo" takes back a chess move (a game of two moves runs),
  // "reveal" shows a Word Rush letter (a game runs) and "auto" runs an automation that switches
  // OBS to "B"; the flip reward "flip" is switched off. More rewards mapped to the same automation
  // by `mapped`.
  void rewardActions(const std::vector<std::string>& mapped = {"auto"}) {
    Json chess = *core::json::parse(call("get_chess_settings").json);
    chess["undo_move_enabled"] = true;
    chess["undo_move_reward_id"] = "undo";
    chess["flip_board_reward_id"] = "flip";  // switched off: nothing claims it
    ASSERT_TRUE(call("save_chess_settings", Json{{"settings", chess}}).ok);
    Json wordle = *core::json::parse(call("get_wordle_settings").json);
    wordle["reveal_letter_enabled"] = true;
    wordle["reveal_letter_reward_id"] = "reveal";
    ASSERT_TRUE(call("save_wordle_settings", Json{{"settings", wordle}}).ok);
    Json step = {{"id", "s-1"}, {"action_type", "switch_scene"}, {"config", {{"scene_name", "B"}}}};
    ASSERT_TRUE(call("save_automation",
                     Json{{"automation", {{"id", "a"}, {"enabled", true}, {"name", "a"}, {"steps", {step}}}}})
                    .ok);
    for (const auto& reward : mapped) {
      ASSERT_TRUE(call("save_automation_reward_mapping", Json{{"rewardId", reward}, {"automationId", "a"}}).ok);
      helix.fake.rewards().addReward({.id = reward, .title = reward, .should_redemptions_skip_request_queue = true});
    }
    helix.fake.rewards().addReward({.id = "undo", .title = "undo"});
    helix.fake.rewards().addReward({.id = "reveal", .title = "reveal", .should_redemptions_skip_request_queue = true});
    chess::start_chess_game(core.record<chess::SharedState>());
    ASSERT_TRUE(chess::submit_chess_move("e2e4", "streamer", core.record<chess::SharedState>()));
    ASSERT_TRUE(chess::submit_chess_move("e7e5", "streamer", core.record<chess::SharedState>()));
    wordle::start_wordle_game(core.record<wordle::SharedState>());
  }
  std::size_t chessMoves() { return chess::get_chess_state(core.record<chess::SharedState>()).move_history.size(); }
  std::size_t revealed() {
    return wordle::get_wordle_state(core.record<wordle::SharedState>()).revealed_positions.size();
  }
  // Runs `step` and waits for a log line that contains `needle`.
  static void after(const std::string& needle, const std::function<void()>& step) {
    LogWaiter waiter(needle);
    step();
    ASSERT_TRUE(waiter.wait()) << needle;
  }
  std::string twitchStatus(const std::string& id) { return helix.fake.rewards().redemption(id)->status; }
  Json queue() { return *core::json::parse(call("get_scene_switch_queue_status").json); }
  Json lights() { return *core::json::parse(call("get_smart_home_queue_status").json); }
  static std::vector<std::string> field(const Json& entries, const char* key) {
    std::vector<std::string> values;
    for (const auto& entry : entries) values.push_back(entry[key].get<std::string>());
    return values;
  }
  std::vector<std::string> recalls() { return bridge.takeSceneRecalls(user); }

  testing_support::TempHome home;
  fakes::HueBridgeFake bridge;
  testing_support::HelixRig helix;
  app::Program& core = helix.core;
  fakes::FakeObs obs;
  core::TestClock clock;
  core::Clock::time_point start = clock.now();
  std::string user;
  std::vector<std::string> shown;
};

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
    auto pending = w.queue()["pending_approval"];
    ASSERT_EQ(World::field(pending, "redemption_id"), (std::vector<std::string>{"keep", "drop"}));
    EXPECT_TRUE(w.shown.empty());
    EXPECT_EQ(w.twitchStatus("keep"), "UNFULFILLED");

    // Rejected: refunded at once. Approved: fulfilled once OBS shows it.
    EXPECT_EQ(w.call("reject_scene_switch", Json{{"queueId", pending[1]["id"]}}).json, "null");
    EXPECT_EQ(w.twitchStatus("drop"), "CANCELED");
    World::after("Waiting 5 seconds", [&] { w.call("approve_scene_switch", Json{{"queueId", pending[0]["id"]}}); });
    ASSERT_TRUE(waitUntil([&] { return w.twitchStatus("keep") == "FULFILLED"; }));
    World::after("Queue empty, processor stopped", [&] { w.clock.advance(5s); });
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
    w.redeem(road, "second", "sb");
    World::after("Waiting 3 seconds", [&] { w.clock.advance(2s); });
    World::after("Queue empty, processor stopped", [&] { w.clock.advance(3s); });
    EXPECT_EQ(w.shown, (std::vector<std::string>{"A@0", "Main@3", "B@3", "Main@6"}));
    // Each play settles its own redemption as it ends; the two answers may reach Twitch in
    // either order.
    ASSERT_TRUE(waitUntil([&] { return w.twitchStatus("second") == "FULFILLED"; }));
    ASSERT_TRUE(waitUntil([&] { return w.twitchStatus("first") == "FULFILLED"; }));
    EXPECT_EQ(World::field(w.queue()["history"], "redemption_id"), (std::vector<std::string>{"second", "first"}));
  }
}

TEST(RedemptionRoads, ATimedLightSceneReturnsToTheMasterAndIsRecorded) {
  for (Road road : kRoads) {
    SCOPED_TRACE(nameOf(road));
    World w;
    w.configure({{"light", "light", std::string("L"), std::string("1"), false, 2, std::nullopt}}, {});
    ASSERT_TRUE(w.call("set_master_hue_scene", Json{{"sceneId", "M"}, {"groupId", "1"}}).ok);
    World::after("Timer started for glow", [&] { w.redeem(road, "glow", "light"); });
    EXPECT_EQ(w.recalls(), std::vector<std::string>{"L@1"});
    World::after("Successfully returned to scene: M", [&] { w.clock.advance(2s); });
    EXPECT_EQ(w.recalls(), std::vector<std::string>{"M@1"});
    EXPECT_EQ(World::field(w.lights()["history"], "redemption_id"), std::vector<std::string>{"glow"});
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
    EXPECT_EQ(history[1]["error"], "OBS error (600): No source was found by the name of `Missing`.");
  }
}

TEST(RedemptionRoads, NothingIsActedOnAgainAfterARestart) {
  World w;
  w.configure({}, {sceneReward("sa", "A", std::nullopt)});
  // Played before the restart and listed as fulfilled since: Twitch still lists it among the
  // newest, within the 300 seconds.
  World::after("Completed processing: before", [&] { w.redeem(Road::EventSub, "before", "sa"); });
  w.helix.fake.rewards().addRedemption(
      {"polled", "sa", "viewer", core::rfc3339(std::chrono::system_clock::now()), "FULFILLED"});
  World::after("Completed processing: polled", [&] { w.poll(); });
  const auto file = core::folders::appSupport() / "processed_scene_switch_redemptions.json";
  EXPECT_EQ(testing_support::slurp(file), R"(["before","polled"])");

  app::Program restarted;
  run([](redemptions::RedemptionsState& state, std::vector<SceneSwitchConfig> scenes) -> QCoro::Task<> {
    auto pendingLock3 = state.SCENE_SWITCH_CONFIGS.lock();
    *co_await std::move(pendingLock3) = std::move(scenes);
  }(restarted.record<redemptions::RedemptionsState>(), {sceneReward("sa", "A", std::nullopt)}));
  testing_support::LogCapture logs;
  redemptions::PollingRun with{restarted.record<redemptions::RedemptionsState>(),
                               {testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster,
                                restarted.record<twitch::SharedState>().helix_limiter}};
  run(redemptions::poll_scene_switch_internal(with));
  EXPECT_FALSE(logs.contains("Processing from viewer"));
  auto status = *core::json::parse(testing_support::call(restarted, "get_scene_switch_queue_status").json);
  EXPECT_TRUE(status["queue"].empty());
  EXPECT_TRUE(status["active_switch"].is_null());
  EXPECT_EQ(status["history"].size(), 2u);

  // The file keeps the newest 500 ids.
  for (int i = 0; i < 505; ++i)
    ASSERT_TRUE(run(redemptions::take_redemption(restarted.record<redemptions::RedemptionsState>(),
                                                 redemptions::HandledKind::SceneSwitch, "many-" + std::to_string(i))));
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
  w.helix.fake.rewards().addRedemption({"later", "sa", "viewer-later", core::rfc3339(now - 5s), "UNFULFILLED"});
  w.helix.fake.rewards().addRedemption({"newest", "sa", "viewer-newest", core::rfc3339(now - 2s), "UNFULFILLED"});
  w.helix.fake.rewards().addRedemption({"earliest", "sb", "viewer-earliest", core::rfc3339(now - 9s), "UNFULFILLED"});
  World::after("Completed processing: newest", [&] { w.poll(); });
  EXPECT_EQ(w.shown, (std::vector<std::string>{"B@0", "A@0", "A@0"}));
  EXPECT_EQ(World::field(w.queue()["history"], "redemption_id"),
            (std::vector<std::string>{"newest", "later", "earliest"}));
  for (const auto& request : w.helix.fake.requests()) {
    if (request.method != "GET" || request.path.find("redemptions") == std::string::npos) continue;
    const auto sort = request.params.find("sort");
    ASSERT_NE(sort, request.params.end());
    EXPECT_EQ(sort->second, "NEWEST");
  }
}

// Lines of `lines` that contain `needle`.
std::vector<std::string> having(const std::vector<std::string>& lines, const std::string& needle) {
  std::vector<std::string> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [&](const std::string& line) { return line.find(needle) != std::string::npos; });
  return out;
}

TEST(RedemptionRoads, GameAndAutomationRewardsAreActedOnOnceInTheOrderRedeemed) {
  for (Road road : kRoads) {
    SCOPED_TRACE(nameOf(road));
    World w;
    w.rewardActions();
    testing_support::LogCapture logs;
    // Twitch lists the game rewards first; the viewers redeemed the reveal, then the automation,
    // then the undo. Rewards that skip the request queue are fulfilled from the start.
    const auto now = std::chrono::system_clock::now();
    World::after("Automation 'a' executed successfully", [&] {
      w.deliver(road, "r1", "reveal", "FULFILLED", now - 3s);
      w.deliver(road, "a1", "auto", "FULFILLED", now - 2s);
      w.deliver(road, "u1", "undo", "UNFULFILLED", now - 1s);
      if (road != Road::EventSub) w.poll();
    });
    w.poll();  // a later cycle finds nothing new

    const auto acted = having(logs.lines(), " for: viewer-");
    ASSERT_EQ(acted.size(), 3u);
    const char* tag = road == Road::Polling ? "[BackgroundPolling]" : "[EventSub]";
    EXPECT_NE(acted[0].find(std::string(tag) + " Processing Wordle Reveal Letter for: viewer-r1"), std::string::npos);
    EXPECT_NE(acted[1].find(std::string(tag) + " Processing Automation 'a' for: viewer-a1"), std::string::npos);
    EXPECT_NE(acted[2].find(std::string(tag) + " Processing Chess Undo Move for: viewer-u1"), std::string::npos);
    EXPECT_EQ(w.revealed(), 1u);
    EXPECT_EQ(w.chessMoves(), 1u);
    EXPECT_EQ(w.shown, std::vector<std::string>{"B@0"});
    // Nothing settles them: each stays as Twitch listed it.
    EXPECT_EQ(w.twitchStatus("r1"), "FULFILLED");
    EXPECT_EQ(w.twitchStatus("a1"), "FULFILLED");
    EXPECT_EQ(w.twitchStatus("u1"), "UNFULFILLED");
    // A reward whose action is switched off is not asked for.
    for (const auto& request : w.helix.fake.requests()) {
      const auto reward = request.params.find("reward_id");
      EXPECT_TRUE(reward == request.params.end() || reward->second != "flip");
    }
  }
}

TEST(RedemptionRoads, NoGameOrAutomationRedemptionIsActedOnAgainAfterARestart) {
  World w;
  w.rewardActions();
  World::after("Automation 'a' executed successfully",
               [&] { w.deliver(Road::EventSub, "before", "auto", "FULFILLED"); });
  w.deliver(Road::Polling, "polled", "undo");
  w.poll();
  ASSERT_EQ(w.chessMoves(), 1u);
  const auto file = core::folders::appSupport() / "processed_reward_action_redemptions.json";
  EXPECT_EQ(testing_support::slurp(file), R"(["before","polled"])");

  // The chess settings, the automation and its mapping are in their files; Twitch still lists both
  // redemptions among the newest, within the 300 seconds.
  app::Program restarted;
  testing_support::LogCapture logs;
  World::pollCore(restarted);
  EXPECT_TRUE(having(logs.lines(), "Processing").empty());
  // Nor does EventSub act on one again, should it deliver it once more.
  Json frame = {{"metadata",
                 {{"message_id", "again"},
                  {"message_type", "notification"},
                  {"subscription_type", "channel.channel_points_custom_reward_redemption.add"}}},
                {"payload",
                 {{"event",
                   {{"id", "before"},
                    {"broadcaster_user_id", testing_support::HelixRig::kBroadcaster},
                    {"user_name", "viewer-before"},
                    {"reward", {{"id", "auto"}, {"title", "auto"}}},
                    {"status", "fulfilled"}}}}}};
  eventsub::Context context{restarted.record<eventsub::State>(), restarted.record<redemptions::RedemptionsState>()};
  EXPECT_TRUE(run(eventsub::handle_eventsub_message(context, core::json::dump(frame))));
  EXPECT_TRUE(logs.contains("Redemption before was already acted on, skipping"));
  EXPECT_TRUE(having(logs.lines(), "Processing").empty());
  EXPECT_EQ(w.shown, std::vector<std::string>{"B@0"});

  // The file keeps the newest 500 ids.
  for (int i = 0; i < 505; ++i)
    ASSERT_TRUE(run(redemptions::take_redemption(restarted.record<redemptions::RedemptionsState>(),
                                                 redemptions::HandledKind::RewardAction, "many-" + std::to_string(i))));
  auto stored = core::json::readText<std::vector<std::string>>(testing_support::slurp(file));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 500u);
  EXPECT_EQ(stored->front(), "many-5");
}

TEST(RedemptionRoads, ARewardAnotherApplicationMadeIsAskedForOnceARun) {
  World w;
  w.rewardActions();
  ASSERT_TRUE(w.call("save_automation_reward_mapping", Json{{"rewardId", "theirs"}, {"automationId", "a"}}).ok);
  w.helix.fake.rewards().addReward({.id = "theirs", .title = "theirs", .creator = "another-client"});
  testing_support::LogCapture logs;
  redemptions::PollingRun with{w.state(),
                               {testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster,
                                w.core.record<twitch::SharedState>().helix_limiter},
                               false,
                               w.core.record<eventsub::State>().claimants};
  for (int cycle = 0; cycle < 3; ++cycle) EXPECT_TRUE(run(redemptions::poll_reward_actions_internal(with)));

  const auto asked = [&](const std::string& reward) {
    const auto seen = w.helix.fake.requests();
    return std::count_if(seen.begin(), seen.end(), [&](const auto& r) {
      const auto id = r.params.find("reward_id");
      return id != r.params.end() && id->second == reward;
    });
  };
  EXPECT_EQ(asked("theirs"), 1);  // refused once, then left to EventSub
  EXPECT_EQ(asked("auto"), 6);    // both listings, every cycle
  EXPECT_EQ(having(logs.lines(), "Twitch does not list the redemptions of reward theirs (403").size(), 1u);
}

TEST(RedemptionRoads, TwentyAutomationRewardsWithEventSubDownKeepToHalfTheBudget) {
  // The fake's bucket runs on the test clock's calendar time; it outlives the program.
  std::atomic<std::chrono::system_clock::time_point> wall;
  World w;
  wall = core::wallNow();
  w.helix.fake.rateLimit(800, [&] { return wall.load(); });
  std::vector<std::string> rewards;
  for (int i = 0; i < 20; ++i) rewards.push_back("auto-" + std::to_string(i));
  w.rewardActions(rewards);
  for (const auto& reward : rewards) w.deliver(Road::Polling, "of-" + reward, reward, "FULFILLED");

  ASSERT_EQ(w.call("start_background_redemption_polling").json, "null");
  for (auto passed = 0ms; passed < 90s; passed += 50ms) {
    ASSERT_TRUE(waitUntil([&] { return w.clock.waiting() >= 1; }));
    w.clock.advance(50ms);
    wall = core::wallNow();
  }
  ASSERT_TRUE(waitUntil([&] { return w.shown.size() >= rewards.size(); }));
  ASSERT_EQ(w.call("stop_background_redemption_polling").json, "null");

  // Each redemption ran its automation once.
  EXPECT_EQ(w.shown.size(), rewards.size());
  EXPECT_TRUE(std::all_of(w.shown.begin(), w.shown.end(), [](const std::string& s) { return s.starts_with("B@"); }));
  // Two listings a reward each cycle, stretched to half of Twitch's 800 points a minute.
  const auto seen = w.helix.fake.requests();
  int most = 0;
  for (std::size_t first = 0, last = 0; last < seen.size(); ++last) {
    while (seen[last].at - seen[first].at >= 60s) ++first;
    most = std::max(most, static_cast<int>(last - first + 1));
  }
  EXPECT_LE(most, 400);
  EXPECT_GE(most, 300);
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const auto& r) { return r.status == 429; }));
}

}  // namespace
