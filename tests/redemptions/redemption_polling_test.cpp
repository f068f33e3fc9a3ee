// The background polling loop and its passes, and the one-round scene-switch poll, against the
// Twitch, Hue bridge and obs-websocket fakes, with the loop's pauses on the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/program.h"
#include "peers/hue/credentials.h"
#include "features/redemptions/acted_on.h"
#include "features/redemptions/configs.h"
#include "features/redemptions/polling.h"
#include "features/redemptions/records.h"
#include "features/redemptions/scene_poll.h"
#include "peers/settings.h"
#include "core/clock.h"
#include "core/stamps.h"
#include "fakes/hue/bridge.h"
#include "features/redemptions/state.h"
#include "peers/obs/state.h"
#include "peers/twitch/state.h"
#include "support/helix_rig.h"
#include "support/obs_fixture.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::LogCapture;
using testing_support::run;
using testing_support::waitUntil;
using redemptions::SceneSwitchConfig;
using redemptions::SmartHomeConfig;
using namespace std::chrono_literals;

constexpr const char* kRedemptionsPath = "/helix/channel_points/custom_rewards/redemptions";

std::string redeemedAgo(int secondsAgo) {
  return core::rfc3339(std::chrono::system_clock::now() - std::chrono::seconds(secondsAgo));
}

int count(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

// A signed-in core, a bridge saved in "hue_config.json" with scene A, and a fake OBS showing
// "Main". Rewards on the platform: "lights" (scene A on group 1, not set to fulfil), "auto" (a
// scene switch to Alt that plays and fulfils on its own) and "asks" (a switch to Alt that waits
// for approval). The light reward's id needs percent-encoding.
class PollingRig : public ::testing::Test {
 protected:
  static constexpr const char* kLights = "lights&x=1 ü";

  void SetUp() override {
    user = bridge.addUser();
    ASSERT_TRUE(hue::save_credentials(bridge.address(), user));
    Json scenes = Json::object();
    scenes["A"] = Json{{"name", "A"}, {"group", "1"}, {"lights", {"1"}}, {"lightstates", Json::object()}};
    bridge.setResources("scenes", scenes);
    obs.scenes = {"Main", "Alt"};
    obs.programScene = "Main";
    auto connected = testing_support::call(core, "connect_obs", core::json::dump(Json{{"config", obs.config()}}));
    ASSERT_TRUE(connected.ok) << connected.json;
    for (const char* id : {kLights, "auto", "asks"}) helix.fake.rewards().addReward({.id = id, .title = id});
  }
  void TearDown() override { run(obs::disconnect_obs(core.record<obs::SharedState>())); }

  redemptions::RedemptionsState& state() { return core.record<redemptions::RedemptionsState>(); }
  void configure(std::vector<SmartHomeConfig> lights, std::vector<SceneSwitchConfig> scenes) {
    run([](redemptions::RedemptionsState& state, std::vector<SmartHomeConfig> lights,
           std::vector<SceneSwitchConfig> scenes) -> QCoro::Task<> {
      auto pendingLock = state.SMART_HOME_CONFIGS.lock();
      *co_await std::move(pendingLock) = std::move(lights);
      auto pendingLock2 = state.SCENE_SWITCH_CONFIGS.lock();
      *co_await std::move(pendingLock2) = std::move(scenes);
    }(state(), std::move(lights), std::move(scenes)));
  }
  void configureAll() { configure({lightReward()}, {sceneReward("auto", true), sceneReward("asks", false)}); }
  static SmartHomeConfig lightReward(std::optional<std::string> scene = "A") {
    return {kLights, "Lights", std::move(scene), "1", false, std::nullopt, std::nullopt};
  }
  static SceneSwitchConfig sceneReward(const char* id, bool autoFulfill) {
    return {id, id, "Alt", autoFulfill, std::nullopt, std::nullopt};
  }
  void redemption(const std::string& id, const std::string& rewardId, std::string redeemedAt,
                  std::string status = "UNFULFILLED") {
    helix.fake.rewards().addRedemption({id, rewardId, "viewer-" + id, std::move(redeemedAt), std::move(status)});
  }

  redemptions::PollingRun pollingRun() {
    return {state(),
            {testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster,
             core.record<twitch::SharedState>().helix_limiter}};
  }
  void lightPass(redemptions::PollingRun& with) { EXPECT_TRUE(run(redemptions::poll_redemptions_internal(with))); }
  void scenePass(redemptions::PollingRun& with) { EXPECT_TRUE(run(redemptions::poll_scene_switch_internal(with))); }
  void bothPasses() {
    auto with = pollingRun();
    lightPass(with);
    scenePass(with);
  }

  // What the loop asked of the platform since the last look: listings as "reward:status", and
  // fulfilments as "PATCH reward/id".
  std::vector<std::string> takeRequests() {
    std::vector<std::string> out;
    for (const auto& r : helix.fake.requests()) {
      const auto param = [&](const char* key) {
        auto found = r.params.find(key);
        return found == r.params.end() ? std::string("?") : found->second;
      };
      EXPECT_EQ(param("broadcaster_id"), testing_support::HelixRig::kBroadcaster);
      EXPECT_EQ(r.query.find("&x=1"), std::string::npos) << "not percent-encoded: " << r.query;
      if (r.method == "GET" && r.path == kRedemptionsPath) {
        EXPECT_EQ(param("first"), "10");
        EXPECT_EQ(param("sort"), "NEWEST");
        out.push_back(param("reward_id") + ":" + param("status"));
      } else {
        // A fulfilment, or the refund of a light change the bridge could not make.
        const auto body = core::json::parse(r.body).value_or(Json());
        EXPECT_TRUE(body == (Json{{"status", "FULFILLED"}}) || body == (Json{{"status", "CANCELED"}})) << r.body;
        EXPECT_EQ(r.contentType, "application/json");
        out.push_back(r.method + " " + param("reward_id") + "/" + param("id"));
      }
    }
    helix.fake.clearRequests();
    return out;
  }
  // Only the fulfilments among them.
  std::vector<std::string> takeFulfilments() {
    std::vector<std::string> out;
    for (auto& request : takeRequests())
      if (request.starts_with("PATCH ")) out.push_back(request.substr(6));
    return out;
  }
  // The scenes switched to through the queue: pending approval and played.
  Json queue() {
    auto reply = testing_support::call(core, "get_scene_switch_queue_status");
    EXPECT_TRUE(reply.ok) << reply.json;
    return *core::json::parse(reply.json);
  }
  std::vector<std::string> pendingIds() {
    std::vector<std::string> ids;
    const auto status = queue();
    for (const auto& entry : status["pending_approval"]) ids.push_back(entry["redemption_id"]);
    return ids;
  }
  std::vector<std::string> recalls() { return bridge.takeSceneRecalls(user); }

  testing_support::TempHome home;
  fakes::HueBridgeFake bridge;
  testing_support::HelixRig helix;
  app::Program& core = helix.core;
  fakes::FakeObs obs;
  core::TestClock clock;
  std::string user;
};

// ---- the passes ---------------------------------------------------------------------------------

using PollingPasses = PollingRig;

TEST_F(PollingPasses, ActOnRedemptionsUpToThreeHundredWholeSecondsOld) {
  configure({lightReward()}, {});
  // A time with nine fraction digits, `secondsAgo` whole seconds and a fraction before now.
  const auto nanos = [](int secondsAgo) {
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto text = core::rfc3339(second - std::chrono::seconds(secondsAgo));
    return text.insert(text.size() - 6, ".123456789");
  };
  redemption("at300", kLights, redeemedAgo(300));
  redemption("at301", kLights, redeemedAgo(301));
  redemption("unreadable", kLights, "a while ago");
  redemption("nanos", kLights, nanos(10));
  redemption("nanosOld", kLights, nanos(401));

  auto with = pollingRun();
  lightPass(with);
  const std::string reward = kLights;
  auto fulfilled = takeFulfilments();
  std::sort(fulfilled.begin(), fulfilled.end());
  EXPECT_EQ(fulfilled, (std::vector<std::string>{reward + "/at300", reward + "/nanos", reward + "/unreadable"}));
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@1", "A@1", "A@1"}));

  // The too old ones were marked handled with the others: the next cycle only asks.
  lightPass(with);
  EXPECT_EQ(takeRequests(), (std::vector<std::string>{reward + ":UNFULFILLED", reward + ":FULFILLED"}));
  EXPECT_TRUE(recalls().empty());
}

TEST_F(PollingPasses, EachPassFulfilsByItsOwnRule) {
  configure({lightReward(), {"broken", "Broken", "gone", "1", true, std::nullopt, std::nullopt}},
            {sceneReward("auto", true), sceneReward("asks", false)});
  helix.fake.rewards().addReward({.id = "broken", .title = "broken"});
  redemption("l-open", kLights, redeemedAgo(5));
  redemption("l-done", kLights, redeemedAgo(5), "FULFILLED");
  redemption("l-failed", "broken", redeemedAgo(5));  // the bridge has no scene "gone"
  redemption("s-auto", "auto", redeemedAgo(5));
  redemption("s-auto-done", "auto", redeemedAgo(5), "FULFILLED");
  redemption("s-asks", "asks", redeemedAgo(5));

  LogCapture logs;
  bothPasses();
  const std::string reward = kLights;
  // Light scenes: every successful activation listed as unfulfilled, though the reward does not
  // ask for it. Scene switches: once OBS shows them; one waiting for approval stays unfulfilled.
  ASSERT_TRUE(waitUntil([&] { return queue()["history"].size() == 2 && logs.contains("Marked redemption s-auto"); }));
  // The failed one of a reward set to fulfil automatically is refunded instead.
  EXPECT_EQ(takeFulfilments(), (std::vector<std::string>{reward + "/l-open", "broken/l-failed", "auto/s-auto"}));
  EXPECT_EQ(helix.fake.rewards().redemption("l-failed")->status, "CANCELED");
  EXPECT_TRUE(logs.contains("❌ [BackgroundPolling] Failed to process: Failed to activate scene"));
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@1", "A@1", "gone@1"}));
  EXPECT_EQ(pendingIds(), std::vector<std::string>{"s-asks"});
  EXPECT_EQ(helix.fake.rewards().redemption("s-asks")->status, "UNFULFILLED");

  // A refused fulfilment is reported.
  helix.fake.answer("PATCH", kRedemptionsPath, 400, R"({"error":"Bad Request","status":400,"message":"no"})");
  redemption("l-next", kLights, redeemedAgo(1));
  redemption("s-next", "auto", redeemedAgo(1));
  bothPasses();
  ASSERT_TRUE(waitUntil([&] { return logs.contains("Failed to mark redemption s-next FULFILLED: API returned 400"); }));
  EXPECT_TRUE(logs.contains("⚠️ [BackgroundPolling] Failed to fulfill: API returned 400 Bad Request"));
  EXPECT_EQ(takeFulfilments(), (std::vector<std::string>{reward + "/l-next", "auto/s-next"}));
}

TEST_F(PollingPasses, WhatAnotherRoadActedOnIsLeftAloneAndWhatTheLoopTookEventSubSkips) {
  configureAll();
  for (const char* id : {"l-seen", "s-seen", "a-seen"}) ASSERT_TRUE(redemptions::claim_for_action(state(), id));
  redemption("l-seen", kLights, redeemedAgo(5));
  redemption("s-seen", "auto", redeemedAgo(5));
  redemption("a-seen", "asks", redeemedAgo(5));
  redemption("l-new", kLights, redeemedAgo(5));
  redemption("s-new", "asks", redeemedAgo(5));

  bothPasses();
  const std::string reward = kLights;
  // Only the new ones act; the road that acted on the others settles them.
  EXPECT_EQ(recalls(), std::vector<std::string>{"A@1"});
  EXPECT_EQ(pendingIds(), std::vector<std::string>{"s-new"});
  EXPECT_TRUE(queue()["history"].empty());
  EXPECT_EQ(takeFulfilments(), (std::vector<std::string>{reward + "/l-new"}));
  // EventSub now finds the loop's redemptions taken.
  EXPECT_FALSE(redemptions::claim_for_action(state(), "l-new"));
  EXPECT_FALSE(redemptions::claim_for_action(state(), "s-new"));

  // Later cycles leave all of them alone.
  bothPasses();
  EXPECT_TRUE(takeFulfilments().empty());
  EXPECT_TRUE(recalls().empty());
  EXPECT_EQ(pendingIds(), std::vector<std::string>{"s-new"});
}

TEST_F(PollingPasses, FailedListingsAreSkippedQuietlyAndARefusedSignInIsLoggedOncePerRun) {
  configureAll();
  redemption("s1", "asks", redeemedAgo(5));
  const std::string unauthorized = R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})";
  helix.fake.answer("GET", kRedemptionsPath, 401, unauthorized, {{"reward_id", kLights}});
  helix.fake.answer("GET", kRedemptionsPath, 401, unauthorized, {{"reward_id", "auto"}});
  helix.fake.answer("GET", kRedemptionsPath, 500, "{}", {{"reward_id", "asks"}, {"status", "FULFILLED"}});
  LogCapture logs;
  auto with = pollingRun();
  for (int cycle = 0; cycle < 2; ++cycle) {
    lightPass(with);
    scenePass(with);
  }
  EXPECT_EQ(count(logs.lines(), "Twitch refused the sign-in (401 Unauthorized)"), 1);
  // Nothing else is said of the failed listings.
  EXPECT_EQ(count(logs.lines(), "Unauthorized"), 1);
  // The status as a number of its own: the ids logged beside it are made of digits too.
  const std::regex status500("(^|[^0-9])500([^0-9]|$)");
  const auto lines = logs.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return std::regex_search(l, status500); }),
            0);
  EXPECT_EQ(pendingIds(), std::vector<std::string>{"s1"});
  auto next = pollingRun();
  lightPass(next);
  EXPECT_EQ(count(logs.lines(), "Twitch refused the sign-in (401 Unauthorized)"), 2);

  // A reward the platform no longer knows answers 404 every cycle; the loop keeps its config.
  helix.fake.clearAnswers();
  configure({}, {sceneReward("deleted", true)});
  scenePass(with);
  EXPECT_EQ(run(redemptions::get_scene_switch_configs(state())).size(), 1u);
  EXPECT_EQ(count(logs.lines(), "deleted"), 0);
}

// ---- the loop -----------------------------------------------------------------------------------

class PollingLoop : public PollingRig {
 protected:
  std::string command(const char* name) { return helix.outcome(name); }
  // Waits until `loops` loops are in their pause after a cycle.
  bool pausing(std::size_t loops) {
    return waitUntil([&] { return clock.waiting() == loops; });
  }
  int ended() { return count(log.lines(), "🛑 [BackgroundPolling] Polling loop ended"); }
  // The listings of one cycle over the configured rewards: light scenes first, then scene switches.
  std::vector<std::string> oneCycle() const {
    const std::string lights = kLights;
    return {lights + ":UNFULFILLED", lights + ":FULFILLED", "auto:UNFULFILLED",
            "auto:FULFILLED",        "asks:UNFULFILLED",    "asks:FULFILLED"};
  }

  LogCapture log;
};

TEST_F(PollingLoop, OneLoopRunsAtATimeAndEachCycleRunsItsPassesInOrder) {
  configureAll();
  helix.fake.addToken("tok-other", {testing_support::HelixRig::kBroadcaster, "streamer", "Streamer", ""});
  auto& polling = state();
  EXPECT_EQ(command("is_background_polling_active"), "ok: false");
  EXPECT_EQ(command("start_background_redemption_polling"), "ok: null");
  EXPECT_EQ(command("is_background_polling_active"), "ok: true");
  ASSERT_TRUE(pausing(1));
  EXPECT_EQ(takeRequests(), oneCycle());

  // A second start leaves the running loop and its credentials alone.
  core.record<twitch::SharedState>().lock()->access_token = "tok-other";
  EXPECT_EQ(command("start_background_redemption_polling"), "ok: null");
  EXPECT_TRUE(log.contains("Already running, skipping start"));
  EXPECT_EQ(polling.BACKGROUND_TWITCH_CREDS->access_token, testing_support::HelixRig::kToken);
  EXPECT_EQ(clock.waiting(), 1u);

  // A stop and a start within one pause: the new loop runs its first cycle at once, and the older
  // one ends at the top of its next cycle without running it.
  EXPECT_EQ(command("stop_background_redemption_polling"), "ok: null");
  EXPECT_EQ(command("is_background_polling_active"), "ok: false");
  EXPECT_EQ(command("start_background_redemption_polling"), "ok: null");
  EXPECT_EQ(polling.BACKGROUND_TWITCH_CREDS->access_token, "tok-other");
  ASSERT_TRUE(pausing(2));
  EXPECT_EQ(takeRequests(), oneCycle());
  for (int cycle = 0; cycle < 3; ++cycle) {
    clock.advance(3s);
    ASSERT_TRUE(pausing(1));
    EXPECT_EQ(takeRequests(), oneCycle());
  }
  EXPECT_EQ(ended(), 1);
  EXPECT_EQ(command("is_background_polling_active"), "ok: true");

  EXPECT_EQ(command("stop_background_redemption_polling"), "ok: null");
  clock.advance(3s);
  ASSERT_TRUE(waitUntil([&] { return ended() == 2; }));
  EXPECT_EQ(clock.waiting(), 0u);
  EXPECT_TRUE(takeRequests().empty());
  // The credentials stay after a stop.
  EXPECT_TRUE(polling.BACKGROUND_TWITCH_CREDS);
}

TEST_F(PollingLoop, HandlesARedemptionOnceAcrossCyclesAndLogsARefusedSignInOncePerRun) {
  configureAll();
  redemption("l1", kLights, redeemedAgo(5));
  redemption("s1", "asks", redeemedAgo(5));
  EXPECT_EQ(command("start_background_redemption_polling"), "ok: null");
  ASSERT_TRUE(pausing(1));
  for (int cycle = 0; cycle < 2; ++cycle) {
    clock.advance(3s);
    ASSERT_TRUE(pausing(1));
  }
  EXPECT_EQ(recalls(), std::vector<std::string>{"A@1"});
  EXPECT_EQ(pendingIds(), std::vector<std::string>{"s1"});
  EXPECT_EQ(takeFulfilments(), std::vector<std::string>{std::string(kLights) + "/l1"});

  // The sign-in expires: every listing fails, and the run says so once.
  helix.fake.answer("GET", kRedemptionsPath, 401,
                    R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})");
  for (int cycle = 0; cycle < 3; ++cycle) {
    clock.advance(3s);
    ASSERT_TRUE(pausing(1));
  }
  EXPECT_EQ(count(log.lines(), "Twitch refused the sign-in"), 1);
  EXPECT_EQ(command("stop_background_redemption_polling"), "ok: null");
  EXPECT_EQ(command("start_background_redemption_polling"), "ok: null");
  ASSERT_TRUE(pausing(2));
  EXPECT_EQ(count(log.lines(), "Twitch refused the sign-in"), 2);
  EXPECT_EQ(command("stop_background_redemption_polling"), "ok: null");
  clock.advance(3s);
  ASSERT_TRUE(waitUntil([&] { return ended() == 2; }));
}

// ---- the one-round scene-switch command ---------------------------------------------------------

using SceneSwitchRound = PollingRig;

TEST_F(SceneSwitchRound, NeedsTheSignedInBroadcasterAndAConfiguredReward) {
  for (auto [token, userId] : {std::pair{false, true}, std::pair{true, false}}) {
    app::Program other;
    {
      auto session = other.record<twitch::SharedState>().lock();
      if (token) session->access_token = testing_support::HelixRig::kToken;
      if (userId) session->user_id = testing_support::HelixRig::kBroadcaster;
    }
    auto round = run(redemptions::poll_scene_switch_redemptions(other.record<redemptions::RedemptionsState>(),
                                                                other.record<twitch::SharedState>()));
    ASSERT_FALSE(round);
    EXPECT_EQ(round.error().text, "Not authenticated");
  }
  LogCapture logs;
  EXPECT_EQ(helix.outcome("poll_scene_switch_redemptions"), "ok: []");
  EXPECT_TRUE(logs.contains("[SceneSwitch] No scene switch configs found, skipping poll"));
  EXPECT_TRUE(helix.fake.requests().empty());
}

TEST_F(SceneSwitchRound, FulfilsWhatItQueuesDropsAGoneRewardAndSharesTheLoopsHandledIds) {
  for (auto config : {sceneReward("asks", false), sceneReward("deleted", true), sceneReward("auto", true)})
    ASSERT_EQ(run(redemptions::register_scene_switch_reward(config, state())).value(), true);
  redemption("by-loop", "asks", redeemedAgo(5));
  auto with = pollingRun();
  scenePass(with);
  ASSERT_EQ(pendingIds(), std::vector<std::string>{"by-loop"});
  takeRequests();
  // Older ids of earlier rounds, to be trimmed.
  run([](redemptions::RedemptionsState& state) -> QCoro::Task<> {
    auto pendingSet = state.PROCESSED_REDEMPTIONS.lock();
    auto set = co_await std::move(pendingSet);
    for (int i = 0; i < 505; ++i) set->ids.insert(fmt::format("earlier-{:03}", i));
  }(state()));

  redemption("asked", "asks", redeemedAgo(5));
  redemption("listed-done", "auto", redeemedAgo(5), "FULFILLED");
  redemption("too-old", "auto", redeemedAgo(301));
  helix.fake.answer("GET", kRedemptionsPath, 500, "on fire", {{"reward_id", "asks"}, {"status", "FULFILLED"}});
  LogCapture logs;
  EXPECT_EQ(helix.outcome("poll_scene_switch_redemptions"), R"(ok: ["Alt","Alt"])");
  // Like the loop, it leaves fulfilment to the play step: the one waiting for approval stays
  // unfulfilled, and one listed as fulfilled is never sent back.
  EXPECT_EQ(pendingIds(), (std::vector<std::string>{"by-loop", "asked"}));
  ASSERT_TRUE(waitUntil([&] { return queue()["history"].size() == 1; }));
  EXPECT_TRUE(takeFulfilments().empty());
  EXPECT_TRUE(logs.contains("[SceneSwitch] API returned status 500 Internal Server Error for reward asks: on fire"));
  EXPECT_EQ(count(logs.lines(), "[SceneSwitch] Reward deleted not found on Twitch - removing stale config"), 2);
  std::vector<std::string> left;
  for (const auto& config : run(redemptions::get_scene_switch_configs(state()))) left.push_back(config.reward_id);
  EXPECT_EQ(left, (std::vector<std::string>{"asks", "auto"}));
  ASSERT_TRUE(settings::load_scene_switch_configs());
  EXPECT_EQ(settings::load_scene_switch_configs()->size(), 2u);

  // Trimmed to the newest 500 at the end.
  auto kept = run([](redemptions::RedemptionsState& state) -> QCoro::Task<std::vector<std::string>> {
    auto pendingSet2 = state.PROCESSED_REDEMPTIONS.lock();
    auto set = co_await std::move(pendingSet2);
    std::vector<std::string> ids = set->ids.newest(set->ids.size());
    co_return ids;
  }(state()));
  ASSERT_EQ(kept.size(), 500u);
  // The oldest go: the loop's, then the first of the earlier rounds'.
  EXPECT_EQ(kept.front(), "earlier-008");
  EXPECT_EQ(kept.back(), "listed-done");
}

}  // namespace
