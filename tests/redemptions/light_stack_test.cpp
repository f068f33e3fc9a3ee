// The light-scene change stack, its polling round and the record of handled redemptions, against
// the Hue bridge fake and the Twitch fake, with every expiry on the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "peers/hue/credentials.h"
#include "features/redemptions/light_poll.h"
#include "features/redemptions/light_stack.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/records.h"
#include "features/redemptions/road.h"
#include "peers/twitch/api.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/stamps.h"
#include "fakes/hue/bridge.h"
#include "features/redemptions/state.h"
#include "peers/hue/state.h"
#include "peers/twitch/state.h"
#include "support/helix_rig.h"
#include "support/obs_fixture.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::LogCapture;
using testing_support::LogWaiter;
using testing_support::run;
using redemptions::SmartHomeConfig;
using namespace std::chrono_literals;

// Pushes timed and permanent light scenes through a whole program and compares three views of the
// outcome: the recalls the fake bridge received, the queue status command and the statuses on the
// Twitch fake. LightRig supplies the program, the bridge and the clock; its tests redeem directly,
// advance the clock and wait for a log line, since a restore runs on its own after the advance.
// LightPoll adds a registered reward and runs whole polling rounds, whose handled ids are kept in
// memory and in a JSON file. A second Program in the same home plays the restarted one.
SmartHomeConfig reward(std::string id, std::optional<std::string> scene, std::optional<std::string> group,
                       std::optional<std::uint32_t> seconds, std::optional<std::string> returnScene = std::nullopt,
                       bool autoFulfill = false) {
  return {id, "Reward " + id, std::move(scene), std::move(group), autoFulfill, seconds, std::move(returnScene)};
}

// RFC 3339 text for a moment `secondsAgo` before now.
std::string redeemedAgo(int secondsAgo) {
  // System time, because a redemption's age is not measured on the test clock. An age of 400 lies
  // past the 300-second limit and one of 10 well inside it.
  return core::rfc3339(std::chrono::system_clock::now() - std::chrono::seconds(secondsAgo));
}

// A signed-in core with a bridge saved in "hue_config.json" (and in the shared Hue state, for the
// direct command), scenes M, N, A, B, P, R and x, and the test clock in use.
class LightRig : public ::testing::Test {
 protected:
  void SetUp() override {
    user = bridge.addUser();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
    // half-built rig.
    ASSERT_TRUE(hue::save_credentials(bridge.address(), user));
    {
      // The block ends the lock before the tests call commands that need the same state.
      auto hue = core.record<hue::SharedState>().lock();
      hue->bridge_ip = bridge.address();
      hue->username = user;
    }
    Json scenes = Json::object();
    // A scene missing from this list is refused by the fake, which the tests use with "gone" and
    // with an empty id.
    for (const char* id : {"M", "N", "A", "B", "P", "R", "x"})
      scenes[id] = Json{{"name", id}, {"group", "1"}, {"lights", {"1"}}, {"lightstates", Json::object()}};
    bridge.setResources("scenes", scenes);
  }

  redemptions::RedemptionsState& state() { return core.record<redemptions::RedemptionsState>(); }
  app::Reply call(const std::string& name, const Json& args = Json::object()) {
    return testing_support::call(core, name, core::json::dump(args));
  }
  // Replaces the whole cached list and leaves the settings file alone. Tests that need a restarted
  // program to know a reward register it by command instead.
  void configure(std::vector<SmartHomeConfig> configs) {
    // State and configurations are parameters, so the coroutine frame holds them rather than the
    // temporary lambda.
    run([](redemptions::RedemptionsState& state, std::vector<SmartHomeConfig> configs) -> QCoro::Task<> {
      auto pendingCache = state.SMART_HOME_CONFIGS.lock();
      auto cache = co_await std::move(pendingCache);
      *cache = std::move(configs);
    }(state(), std::move(configs)));
  }
  void setMaster(const std::string& scene, const std::string& group) {
    ASSERT_TRUE(call("set_master_hue_scene", Json{{"sceneId", scene}, {"groupId", group}}).ok);
  }
  std::optional<redemptions::HueSceneOnGroup> master() { return run(redemptions::get_scene_to_return_to(state())); }
  // Applies the change without any Twitch credentials, so nothing is fulfilled or refunded. The
  // result is the activated scene's id or the error text.
  core::Result<std::string> redeem(const std::string& redemption, const std::string& rewardId,
                                   std::optional<std::string> input = std::nullopt) {
    return run(redemptions::process_smart_home_internal(state(), redemption, rewardId, "viewer-" + redemption, input));
  }
  Json status() {
    auto reply = call("get_smart_home_queue_status");
    EXPECT_TRUE(reply.ok) << reply.json;
    return *core::json::parse(reply.json);
  }
  // The scene recalls the bridge received since the last look, as "scene@group".
  std::vector<std::string> recalls() { return bridge.takeSceneRecalls(user); }
  // Moves the clock on and waits for a log line that contains `needle`.
  static bool advanceUntil(core::TestClock& clock, std::chrono::seconds by, const std::string& needle) {
    // Has to listen before the clock moves, or the line could be logged too early to be seen.
    LogWaiter waiter(needle);
    clock.advance(by);
    return waiter.wait();
  }
  // Ids from the bottom of the stack to its top, so the last one is the change that decides the
  // lights.
  std::vector<std::string> stackIds() {
    std::vector<std::string> ids;
    // The status is held in a variable because a loop over part of a temporary would outlive the
    // object it reads.
    const auto now = status();
    for (const auto& change : now["active_changes"]) ids.push_back(change["redemption_id"]);
    return ids;
  }

  // Built in this order and destroyed in reverse: the home is there before the program, and `core`
  // refers into `helix`.
  testing_support::TempHome home;
  fakes::HueBridgeFake bridge;
  testing_support::HelixRig helix;
  app::Program& core = helix.core;
  core::TestClock clock;
  std::string user;
};

// ---- the stack --------------------------------------------------------------------------------

using LightStack = LightRig;

TEST_F(LightStack, OverlappingChangesRestoreTheSceneEachRecordedOnlyFromTheTop) {
  struct Case {
    std::uint32_t first, second;
    // What happens at the first and at the second expiry: the scene restored, or "" for none.
    std::vector<std::string> restored;
  };
  // A is pushed over the master M, B over the master N.
  const std::vector<Case> cases = {
      {60, 30, {"N@1", "M@1"}},  // B expires first on top and restores N; A, then on top, restores M
      {30, 60, {"", "N@1"}},     // A expires under B and leaves; B restores N
  };
  // Both cases run on one program. The first leaves N as master and an empty stack, and the
  // setMaster call below puts M back for the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    configure({reward("a", "A", "1", c.first), reward("b", "B", "1", c.second)});
    setMaster("M", "1");
    ASSERT_EQ(redeem("ra", "a").value(), "A");
    // Moving the master between the redemptions gives each change a different scene to return to:
    // A recorded M, B records N. B does not record A, although A is what the lights show.
    setMaster("N", "1");
    ASSERT_EQ(redeem("rb", "b").value(), "B");
    // Setting the master sends nothing to the bridge, so the two activations are all it received.
    EXPECT_EQ(recalls(), (std::vector<std::string>{"A@1", "B@1"}));

    clock.advance(10s);
    auto now = status();
    EXPECT_EQ(now["current_scene"], "B");
    EXPECT_EQ(now["master_scene"], "N");
    ASSERT_EQ(now["active_changes"].size(), 2u);
    // Compared as text, which also fixes the order of the fields. With 60 seconds the first change
    // has 50 left after the 10-second advance, with 30 it has 20.
    EXPECT_EQ(core::json::dump(now["active_changes"][0]),
              fmt::format(R"({{"redemption_id":"ra","activated_scene_id":"A","previous_scene_id":"M",)"
                          R"("remaining_seconds":{},"user_name":"viewer-ra"}})",
                          c.first - 10));
    EXPECT_EQ(now["active_changes"][1]["previous_scene_id"], "N");
    EXPECT_EQ(now["active_changes"][1]["remaining_seconds"], c.second - 10);

    const auto shorter = std::min(c.first, c.second), longer = std::max(c.first, c.second);
    // Scene ids here are a single letter, so the first character of "N@1" is the scene. An empty
    // entry means that the change expired below a newer one and logs so instead.
    const auto needleFor = [](const std::string& restored) {
      return restored.empty() ? std::string("Newer changes still active, not changing scene")
                              : std::string("Successfully returned to scene: ") + restored.substr(0, 1);
    };
    // 10 seconds have gone already. For 60 and 30 the steps are 20 and then 30, which land on
    // seconds 30 and 60.
    ASSERT_TRUE(advanceUntil(clock, std::chrono::seconds(shorter - 10), needleFor(c.restored[0])));
    EXPECT_EQ(recalls(), c.restored[0].empty() ? std::vector<std::string>{} : std::vector{c.restored[0]});
    // The change with the longer duration is the one left after the first expiry.
    EXPECT_EQ(stackIds(), std::vector<std::string>{c.first > c.second ? "ra" : "rb"});
    ASSERT_TRUE(advanceUntil(clock, std::chrono::seconds(longer - shorter), needleFor(c.restored[1])));
    EXPECT_EQ(recalls(), std::vector{c.restored[1]});
    EXPECT_TRUE(stackIds().empty());
    // With the stack empty the status gives the master, N in both cases, as the current scene.
    EXPECT_EQ(status()["current_scene"], "N");
  }
}

TEST_F(LightStack, APermanentChangeBecomesTheMasterAndEndsTheTemporaryOnes) {
  // Two timed rewards on group 2, of which just the first names a return scene, and a permanent
  // one on group 1.
  configure({reward("t", "A", "2", 60, "R"), reward("t2", "B", "2", 90), reward("p", "P", "1", std::nullopt)});
  // No master yet: the reward's return scene on the change's group becomes it.
  LogCapture logs;
  ASSERT_TRUE(redeem("r1", "t"));
  EXPECT_TRUE(logs.contains("[SmartHome] No master scene set, using return_scene_id as master: R"));
  ASSERT_TRUE(master());
  EXPECT_EQ(master()->scene_id, "R");
  EXPECT_EQ(master()->group_id, "2");
  ASSERT_TRUE(redeem("r2", "t2"));
  // t2 has no return scene, so it records the master that r1 set up a moment ago.
  EXPECT_EQ(status()["active_changes"][1]["previous_scene_id"], "R");

  // A reward without a duration is permanent: its scene becomes the master and the stack is
  // emptied, so neither earlier change may bring R back.
  EXPECT_EQ(redeem("r3", "p").value(), "P");
  EXPECT_EQ(master()->scene_id, "P");
  auto now = status();
  EXPECT_EQ(now["master_scene"], "P");
  EXPECT_EQ(now["current_scene"], "P");
  EXPECT_TRUE(now["active_changes"].empty());
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@2", "B@2", "P@1"}));

  // The old timers run out and find nothing to restore.
  ASSERT_TRUE(advanceUntil(clock, 60s, "Could not find expired change with id: r1"));
  ASSERT_TRUE(advanceUntil(clock, 30s, "Could not find expired change with id: r2"));
  EXPECT_TRUE(recalls().empty());

  // Every activation is in the history, newest first; only the permanent one is not temporary.
  std::vector<std::string> history;
  for (const auto& entry : now["history"])
    history.push_back(entry["redemption_id"].get<std::string>() + (entry["was_temporary"] ? "~" : "!") +
                      (entry["duration_seconds"].is_null() ? "-" : entry["duration_seconds"].dump()));
  EXPECT_EQ(history, (std::vector<std::string>{"r3!-", "r2~90", "r1~60"}));
}

TEST_F(LightStack, ClearingTheStackOrAZeroDurationLeavesTheRightLights) {
  // Durations of 30 and 0: zero is a temporary change that expires at once, not a permanent one,
  // which has no duration at all.
  configure({reward("t", "A", "1", 30), reward("z", "B", "1", 0)});
  setMaster("M", "1");
  ASSERT_TRUE(redeem("r1", "t"));
  ASSERT_TRUE(redeem("r2", "t"));
  LogCapture logs;
  // Clearing forgets the changes without sending a recall: the status reads M from here on, while
  // the bridge has received nothing but the two activations of A.
  EXPECT_EQ(call("clear_smart_home_queue").json, "null");
  EXPECT_TRUE(logs.contains("[SmartHome] Cleared 2 active scene changes"));
  EXPECT_EQ(status()["current_scene"], "M");
  ASSERT_TRUE(advanceUntil(clock, 30s, "Could not find expired change with id: r2"));
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@1", "A@1"}));

  // Zero seconds: pushed and gone at once, the lights straight back on the master.
  LogWaiter back("Successfully returned to scene: M");
  ASSERT_TRUE(redeem("r3", "z"));
  ASSERT_TRUE(back.wait());
  EXPECT_EQ(recalls(), (std::vector<std::string>{"B@1", "M@1"}));
  EXPECT_TRUE(status()["active_changes"].empty());
}

TEST_F(LightStack, WhatARedemptionActivatesAndWhyItFails) {
  // Group 9 fails for any scene, so this case tests the bridge's answer and not the scene id.
  bridge.answer("PUT", "/api/" + user + "/groups/9/action", 500, "bridge on fire");
  configure({
      reward("typed", std::nullopt, "2", std::nullopt),
      reward("nogroup", "A", std::nullopt, 10, "R"),
      reward("empty", "", "1", std::nullopt),
      reward("unknown", "gone", "1", std::nullopt),
      reward("broken", "A", "9", std::nullopt),
      reward("stay", "B", "1", 20),
  });
  struct Case {
    const char* rewardId;
    std::optional<std::string> input;
    std::string outcome;  // the scene, or the error text
    std::vector<std::string> recalls;
  };
  // A configured scene without a group goes to group "0"; so does its return to the reward's
  // return scene.
  EXPECT_EQ(redeem("c0", "nogroup").value(), "A");
  ASSERT_TRUE(advanceUntil(clock, 10s, "Successfully returned to scene: R"));
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@0", "R@0"}));

  const std::vector<Case> cases = {
      // A typed scene is trimmed and goes to group "0", whatever group the reward names.
      {"typed", "  x \t", "x", {"x@0"}},
      {"typed", std::nullopt, "No Hue scene specified", {}},
      // A configured scene is used as it is stored, even when empty.
      {"empty", "x", "Failed to activate scene: invalid value, , for parameter, scene", {"@1"}},
      {"unknown", std::nullopt, "Failed to activate scene: invalid value, gone, for parameter, scene", {"gone@1"}},
      {"broken", std::nullopt, "Failed to activate scene: 500 Internal Server Error - bridge on fire", {"A@9"}},
      {"missing", std::nullopt, "No smart home config found for this reward", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rewardId);
    // The counter gives every case a redemption id of its own, "c1" to "c6".
    auto result = redeem("c" + std::to_string(++n), c.rewardId, c.input);
    EXPECT_EQ(result ? *result : result.error().text, c.outcome);
    // A refused scene still counts as a recall, because the request reached the bridge. An empty
    // list means that the program gave up before sending anything.
    EXPECT_EQ(recalls(), c.recalls);
  }

  // Only the activated changes are recorded; a failed permanent one has still become the master.
  std::vector<std::string> history;
  const auto now = status();
  for (const auto& entry : now["history"]) history.push_back(entry["scene_id"]);
  // Newest first: the typed "x", then "A" from the reward without a group. The failed cases leave
  // no entry.
  EXPECT_EQ(history, (std::vector<std::string>{"x", "A"}));
  ASSERT_TRUE(master());
  // "broken" made its scene the master before the bridge refused it, and "missing", which came
  // after, has no configuration that could change it.
  EXPECT_EQ(master()->scene_id + "@" + master()->group_id, "A@9");

  // Without the bridge file nothing is sent.
  hue::delete_credentials();
  EXPECT_EQ(redeem("c-none", "stay").error().text, "No Hue credentials saved");
  EXPECT_TRUE(recalls().empty());
}

TEST_F(LightStack, ATemporaryChangeWithNothingToReturnToStaysAndIsRecorded) {
  // Temporary, but with neither a return scene nor a master there is nothing to record as the
  // scene before it.
  configure({reward("t", "A", "1", 30)});
  LogCapture logs;
  EXPECT_EQ(redeem("r1", "t").value(), "A");
  EXPECT_TRUE(logs.contains("[SmartHome] No previous scene and no return scene configured!"));
  EXPECT_FALSE(logs.contains("Auto-processed redemption"));
  // The change is not put on the stack, as its expiry would have nothing to restore. The history
  // still calls it temporary because the reward has a duration.
  auto now = status();
  EXPECT_TRUE(now["active_changes"].empty());
  EXPECT_TRUE(now["master_scene"].is_null());
  EXPECT_TRUE(now["current_scene"].is_null());
  ASSERT_EQ(now["history"].size(), 1u);
  EXPECT_EQ(now["history"][0]["was_temporary"], true);
  // No timer was started, so scene A stays until something else changes it.
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(LightStack, ARestoreDuringABridgeOutageIsAppliedWithinOneBackOffOfTheBridgeComingBack) {
  configure({reward("t", "A", "1", 10)});
  setMaster("M", "1");
  ASSERT_EQ(redeem("r1", "t").value(), "A");
  EXPECT_EQ(recalls(), std::vector<std::string>{"A@1"});
  bridge.goAway();
  ASSERT_TRUE(advanceUntil(clock, 10s, "The bridge did not take the return to scene M"));
  // A failed restore is kept beside the stack: the change has left active_changes, while its
  // target scene waits here for another try.
  auto pending = status()["pending_restore"];
  EXPECT_EQ(pending["redemption_id"], "r1");
  EXPECT_EQ(pending["scene_id"], "M");
  EXPECT_EQ(pending["failures"], 1);
  EXPECT_EQ(pending["next_attempt_seconds"], 2);
  EXPECT_TRUE(pending["error"].get<std::string>().starts_with("Failed to activate scene: ")) << pending;
  // The bridge's user name is part of each request path and is all a caller needs to control the
  // lights, so it must not get into a text that the status shows.
  EXPECT_EQ(pending["error"].get<std::string>().find(user), std::string::npos);
  EXPECT_TRUE(status()["active_changes"].empty());

  // Away for 30 seconds: every try meanwhile fails, each after a longer wait.
  std::vector<int> waits;
  int away = 0;
  while (away < 30) {
    // Read from the status on each turn, so the test follows the waits the program chose instead
    // of assuming them.
    const int wait = status()["pending_restore"]["next_attempt_seconds"];
    waits.push_back(wait);
    ASSERT_TRUE(advanceUntil(clock, std::chrono::seconds(wait), "trying again in"));
    away += wait;
  }
  // The waits double and add up to 30, which ends the loop. With the failure at the expiry itself
  // that makes 5 failures.
  EXPECT_EQ(waits, (std::vector<int>{2, 4, 8, 16}));
  EXPECT_EQ(status()["pending_restore"]["failures"], 5);
  ASSERT_TRUE(bridge.comeBack());
  const int backOff = status()["pending_restore"]["next_attempt_seconds"];
  // Doubling once more would give 32; the wait has to stay within 30 so that the lights follow
  // soon after the bridge returns.
  EXPECT_LE(backOff, 30);
  ASSERT_TRUE(advanceUntil(clock, std::chrono::seconds(backOff), "Successfully returned to scene: M"));
  // One recall for the whole outage: the earlier tries never arrived, and the one that did is not
  // repeated.
  EXPECT_EQ(recalls(), std::vector<std::string>{"M@1"});
  // The field is absent from the status when no restore is pending, so presence is the test and
  // not a null value.
  EXPECT_FALSE(status().contains("pending_restore"));
  EXPECT_EQ(clock.waiting(), 0u) << "nothing is tried after the restore";
}

TEST_F(LightStack, WhatEmptiesTheStackOrShowsALaterChangeDropsAPendingRestore) {
  configure({reward("t", "A", "1", 10), reward("p", "P", "1", std::nullopt)});
  // Arguments for the direct command. The JSON null stands for a viewer who typed nothing.
  const auto direct = [](const char* id) {
    return Json{{"redemptionId", id}, {"rewardId", "t"}, {"userName", "viewer"}, {"userInput", nullptr}};
  };
  struct Case {
    const char* name;
    std::function<void()> act;  // run while the bridge is away
    std::vector<std::string> recalls;
  };
  // In the first three cases the bridge is still away, so their redemptions fail, yet each has
  // dropped the restore: what they do to the stack does not depend on the bridge's answer. Chaos
  // mode is switched off again so that the last case can stack normally. There the bridge is back
  // and shows A, which a late return to M would replace.
  const std::vector<Case> cases = {
      {"cleared", [&] { EXPECT_EQ(call("clear_smart_home_queue").json, "null"); }, {}},
      {"a permanent change", [&] { EXPECT_FALSE(redeem("rp", "p")); }, {}},
      {"chaos mode",
       [&] {
         ASSERT_TRUE(call("set_smart_home_chaos_mode_setting", Json{{"enabled", true}}).ok);
         EXPECT_FALSE(call("process_smart_home_redemption", direct("rc")).ok);
         ASSERT_TRUE(call("set_smart_home_chaos_mode_setting", Json{{"enabled", false}}).ok);
       },
       {}},
      // The later change stacks on top as usual and restores what it recorded when it ends.
      {"a later change the bridge made",
       [&] {
         ASSERT_TRUE(bridge.comeBack());
         EXPECT_EQ(redeem("rl", "t").value(), "A");
       },
       {"A@1"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The permanent case leaves P as master, so each round sets M again.
    setMaster("M", "1");
    ASSERT_TRUE(redeem("r" + std::to_string(++n), "t"));
    // Takes away the activation's own recall, leaving the list for what happens after the bridge
    // went away.
    recalls();
    bridge.goAway();
    ASSERT_TRUE(advanceUntil(clock, 10s, "The bridge did not take the return to scene M"));
    ASSERT_TRUE(status().contains("pending_restore"));
    c.act();
    EXPECT_FALSE(status().contains("pending_restore"));
    // The last case has already brought the bridge back, so the result is not checked.
    static_cast<void>(bridge.comeBack());
    LogCapture logs;
    // Two seconds is the wait before the first retry, so a restore still pending would be tried
    // now.
    clock.advance(2s);
    EXPECT_FALSE(logs.contains("Returning to scene: M (group: 1), try")) << "the dropped restore is not tried";
    EXPECT_EQ(recalls(), c.recalls);
    // The last case leaves its change on the stack; emptying it keeps the rounds independent.
    EXPECT_EQ(call("clear_smart_home_queue").json, "null");
  }
}

TEST_F(LightStack, ARedemptionTheBridgeCouldNotShowIsRefundedWhereItWouldHaveBeenFulfilled) {
  helix.fake.rewards().addReward({.id = "rw", .title = "Lights"});
  helix.fake.rewards().addReward({.id = "keep", .title = "Lights kept"});
  // The two rewards differ in the auto-fulfil flag alone. Where success would have led to
  // fulfilment, failure leads to a refund; where the streamer decides, the status stays as it was.
  configure({reward("rw", "A", "1", std::nullopt, std::nullopt, true),
             reward("keep", "A", "1", std::nullopt, std::nullopt, false)});
  auto who = twitch::credentials(core.record<twitch::SharedState>());
  ASSERT_TRUE(who);
  struct Case {
    const char* name;
    std::function<void()> breakBridge;
    // Each case undoes its own damage for the next one. The last mends nothing, so a case added
    // after it would still meet the scripted error.
    std::function<void()> mend;
    const char* error;  // how the activation's error begins
  };
  const std::vector<Case> cases = {
      {"unreachable", [&] { bridge.goAway(); }, [&] { ASSERT_TRUE(bridge.comeBack()); }, "Failed to activate scene: "},
      {"a status outside 2xx", [&] { bridge.answer("PUT", "/api/" + user + "/groups/1/action", 503, "busy"); },
       [&] { bridge.answer("PUT", "/api/" + user + "/groups/1/action", 200, R"([{"success":{}}])"); },
       "Failed to activate scene: 503 Service Unavailable - busy"},
      {"an error inside a 200 answer",
       [&] {
         // The Hue API can answer 200 and report the failure in the body, so the status code alone
         // does not tell whether the scene was set.
         bridge.answer("PUT", "/api/" + user + "/groups/1/action", 200,
                       R"([{"error":{"type":7,"address":"/groups/1/action/scene","description":"invalid value"}}])");
       },
       [] {}, "Failed to activate scene: invalid value"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Twitch fake keeps the redemptions of earlier cases, so each case gets its own ids:
    // "direct1", "road1", then "direct2".
    const std::string tag = std::to_string(++n);
    // Each road, and whether the redemption is one to refund.
    struct Redemption {
      std::string id, reward, listed, after;
      bool direct;
    };
    // A redemption listed as fulfilled can no longer be cancelled on Twitch, so "listed" keeps its
    // status although its reward is one that refunds.
    const std::vector<Redemption> redemptions = {
        {"direct" + tag, "rw", "UNFULFILLED", "CANCELED", true},
        {"road" + tag, "rw", "UNFULFILLED", "CANCELED", false},
        {"listed" + tag, "rw", "FULFILLED", "FULFILLED", false},
        {"manual" + tag, "keep", "UNFULFILLED", "UNFULFILLED", false},
    };
    c.breakBridge();
    for (const auto& r : redemptions) {
      SCOPED_TRACE(r.id);
      helix.fake.rewards().addRedemption({r.id, r.reward, "viewer", redeemedAgo(1), r.listed});
      std::string error;
      // The direct command returns its error as JSON text, the shared road as a result. Both have
      // to begin with the same words and leave the same status behind.
      if (r.direct) {
        auto reply =
            call("process_smart_home_redemption",
                 Json{{"redemptionId", r.id}, {"rewardId", r.reward}, {"userName", "viewer"}, {"userInput", nullptr}});
        ASSERT_FALSE(reply.ok);
        error = core::json::parse(reply.json)->get<std::string>();
      } else {
        auto acted = run(redemptions::act_on_light_redemption(state(), r.reward, r.id, "viewer", std::nullopt, r.listed,
                                                              *who, "[Test]"));
        ASSERT_FALSE(acted);
        error = acted.error().text;
      }
      EXPECT_TRUE(error.starts_with(c.error)) << error;
      EXPECT_EQ(helix.fake.rewards().redemption(r.id)->status, r.after);
    }
    c.mend();
  }
}

// ---- the direct command -------------------------------------------------------------------------

TEST_F(LightStack, TheDirectCommandFulfilsAndAFailedFulfilmentStillRestores) {
  helix.fake.rewards().addReward({.id = "rw", .title = "Lights"});
  // d1 is the one id known to Twitch here; d2 is left out on purpose, so that its fulfilment fails
  // after the lights have changed.
  helix.fake.rewards().addRedemption({"d1", "rw", "viewer", redeemedAgo(5)});
  configure({reward("rw", "A", "1", 30, std::nullopt, true)});
  setMaster("M", "1");
  const auto args = [](const char* id) {
    return Json{{"redemptionId", id}, {"rewardId", "rw"}, {"userName", "viewer"}, {"userInput", nullptr}};
  };

  auto done = call("process_smart_home_redemption", args("d1"));
  // The answer is JSON, so the scene id comes back inside quotes.
  EXPECT_EQ(done.json, "\"A\"");
  EXPECT_EQ(helix.fake.rewards().redemption("d1")->status, "FULFILLED");

  // The platform does not know d2: the error comes back, but the change is recorded and returns.
  auto failed = call("process_smart_home_redemption", args("d2"));
  ASSERT_FALSE(failed.ok);
  EXPECT_TRUE(core::json::parse(failed.json)->get<std::string>().starts_with("Failed to update redemption: 404"))
      << failed.json;
  // The failed fulfilment does not undo the change: d2 is on the stack and will expire like any
  // other.
  EXPECT_EQ(stackIds(), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(status()["history"].size(), 2u);
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@1", "A@1"}));

  // Chaos mode: a new redemption first ends the running changes.
  ASSERT_TRUE(call("set_smart_home_chaos_mode_setting", Json{{"enabled", true}}).ok);
  LogCapture logs;
  helix.fake.rewards().addRedemption({"d3", "rw", "viewer", redeemedAgo(1)});
  EXPECT_EQ(call("process_smart_home_redemption", args("d3")).json, "\"A\"");
  EXPECT_TRUE(logs.contains("[SmartHome] Chaos mode: Interrupting 2 active scene change(s)"));
  // The two interrupted changes are gone before d3 is pushed, so d3 is alone and returns straight
  // to the master.
  EXPECT_EQ(stackIds(), std::vector<std::string>{"d3"});
  ASSERT_TRUE(advanceUntil(clock, 30s, "Successfully returned to scene: M"));
  // One activation and one return. The interruption sent nothing itself, and the timers of d1 and
  // d2, which run out within the same 30 seconds, restore nothing.
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@1", "M@1"}));
}

// ---- the polling round and the handled redemptions ----------------------------------------------

class LightPoll : public LightRig {
 protected:
  // The base goes first, because registering the reward needs the rig it builds. The reward is
  // permanent and has auto-fulfil off.
  void SetUp() override {
    LightRig::SetUp();
    helix.fake.rewards().addReward({.id = "rw", .title = "Lights"});
    // Stored in the settings, so that a restarted program polls it too.
    auto registered =
        call("register_smart_home_reward", Json{{"config", core::json::write(reward("rw", "A", "1", std::nullopt))}});
    ASSERT_TRUE(registered.ok) << registered.json;
  }
  // Puts the redemption on Twitch's list and no more; the next poll has to find it.
  void redemption(const std::string& id, std::string redeemedAt, std::string status = "UNFULFILLED") {
    helix.fake.rewards().addRedemption({id, "rw", "viewer-" + id, std::move(redeemedAt), std::move(status)});
  }
  // Takes the program as an argument, so that a test can run a round in the first one or in a
  // restarted one.
  core::Result<std::vector<std::string>> poll(app::Program& in) {
    return run(redemptions::poll_smart_home_redemptions(in.record<redemptions::RedemptionsState>(),
                                                        in.record<twitch::SharedState>()));
  }
  static std::vector<std::string> handled(app::Program& in) {
    return run([](redemptions::RedemptionsState& state) -> QCoro::Task<std::vector<std::string>> {
      auto pendingSet = state.PROCESSED_SMART_HOME_REDEMPTIONS.lock();
      auto set = co_await std::move(pendingSet);
      // Asking for as many as there are gives the whole set, oldest first. It is copied out while
      // the set is locked.
      std::vector<std::string> ids = set->ids.newest(set->ids.size());
      co_return ids;
    }(in.record<redemptions::RedemptionsState>()));
  }
  static std::vector<std::string> inFile() {
    auto ids = core::json::readText<std::vector<std::string>>(
        testing_support::slurp(core::folders::appSupport() / "processed_smart_home_redemptions.json"));
    // A marker in place of an empty list: a file that does not parse then fails the comparison and
    // cannot pass for one without ids.
    return ids ? *ids : std::vector<std::string>{"<unreadable>"};
  }
  // A core of a restarted program in the same home, signed in to the same fake.
  static void signIn(app::Program& restarted) {
    // Both values are needed, as a round refuses to start without either the token or the user id.
    auto session = restarted.record<twitch::SharedState>().lock();
    session->access_token = testing_support::HelixRig::kToken;
    session->user_id = testing_support::HelixRig::kBroadcaster;
  }
};

TEST(RedemptionAge, MoreThanThreeHundredWholeSecondsIsTooOld) {
  // Noon UTC, so the limit of 300 seconds falls on 11:55:00. An offset is taken off first:
  // 06:24:59 at -05:30 is 11:54:59 UTC, 301 seconds old and too old.
  const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 15) + 12h;
  struct Case {
    const char* redeemedAt;
    bool tooOld;
  };
  const std::vector<Case> cases = {
      {"2026-12-15T11:55:00Z", false},                 // 300 s
      {"2026-12-15T11:54:59.1Z", false},               // 300.9 s: whole seconds 300
      {"2026-12-15T11:54:59Z", true},                  // 301 s
      {"2026-12-15T13:54:59.999999999+02:00", false},  // the same moment less a fraction, as local time
      {"2026-12-15T13:54:59+02:00", true},
      {"2026-12-15t06:24:59-05:30", true},
      {"2026-12-16T00:00:00Z", false},  // in the future
      {"2026-12-15T11:00:00", false},   // no offset: not RFC 3339, so never too old
      {"yesterday", false},
      {"2026-02-30T11:00:00Z", false},
      {"2026-12-15T11:00:00Zjunk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(redemptions::redemption_too_old(c.redeemedAt, now), c.tooOld) << c.redeemedAt;
  EXPECT_EQ(core::parseRfc3339("2026-12-15T12:00:00.5Z")->time_since_epoch() % 1s, 500ms);
  // What the program writes reads back as the same moment.
  const auto written = std::chrono::sys_time<std::chrono::nanoseconds>(now) + 123456789ns;
  EXPECT_EQ(core::parseRfc3339(core::rfc3339(std::chrono::system_clock::time_point(written))), written);
}

TEST_F(LightPoll, ARedemptionIsHandledOnceAcrossRoundsAndARestart) {
  redemption("new", redeemedAgo(10));
  // Its time cannot be read, so it does not count as too old and is acted on like a fresh one.
  redemption("undated", "some day");
  redemption("old", redeemedAgo(400));
  redemption("done", redeemedAgo(20), "FULFILLED");

  auto first = poll(core);
  ASSERT_TRUE(first) << first.error().text;
  // Three scenes for four redemptions: "old" is passed over, while "done", already fulfilled on
  // Twitch, still changes the lights.
  EXPECT_EQ(*first, (std::vector<std::string>{"A", "A", "A"}));
  EXPECT_EQ(recalls().size(), 3u);
  // Unfulfilled ones that were acted on are fulfilled; the old one and the listed-fulfilled one are left.
  auto& rewards = helix.fake.rewards();
  EXPECT_EQ(rewards.redemption("new")->status, "FULFILLED");
  EXPECT_EQ(rewards.redemption("undated")->status, "FULFILLED");
  EXPECT_EQ(rewards.redemption("old")->status, "UNFULFILLED");
  auto patches = 0;
  for (const auto& r : helix.fake.requests()) {
    if (r.method == "PATCH") ++patches;
    if (r.method != "GET") continue;
    EXPECT_EQ(r.params.find("sort")->second, "NEWEST");
    EXPECT_EQ(r.params.find("first")->second, "10");
    EXPECT_EQ(r.params.find("broadcaster_id")->second, testing_support::HelixRig::kBroadcaster);
  }
  // One status update each for "new" and "undated". "done" needs none and "old" gets none.
  EXPECT_EQ(patches, 2);
  auto ids = inFile();
  std::sort(ids.begin(), ids.end());
  // "old" is in the file too: a redemption passed over for its age is also settled and is not
  // looked at again. Sorting leaves the order within the round out of the check.
  EXPECT_EQ(ids, (std::vector<std::string>{"done", "new", "old", "undated"}));

  EXPECT_EQ(poll(core).value(), std::vector<std::string>{});
  EXPECT_TRUE(recalls().empty());

  // This program shares just the files with the first, so what it knows of the handled ids comes
  // from disk.
  app::Program restarted;
  signIn(restarted);
  LogCapture logs;
  EXPECT_EQ(poll(restarted).value(), std::vector<std::string>{});
  EXPECT_TRUE(logs.contains("[SmartHome] Loaded 4 processed redemption IDs from disk"));
  EXPECT_TRUE(recalls().empty());
}

TEST_F(LightPoll, TwoRoundsAtOnceHandleEachRedemptionOnce) {
  redemption("one", redeemedAgo(3));
  redemption("two", redeemedAgo(2));
  auto both = run([](app::Program& core) -> QCoro::Task<std::vector<std::string>> {
    // Both start before either is awaited.
    auto a = redemptions::poll_smart_home_redemptions(core.record<redemptions::RedemptionsState>(),
                                                      core.record<twitch::SharedState>());
    auto b = redemptions::poll_smart_home_redemptions(core.record<redemptions::RedemptionsState>(),
                                                      core.record<twitch::SharedState>());
    // QCoro tasks run from the call up to their first suspension, so both rounds are under way
    // here and compete for the same two ids.
    auto first = co_await std::move(a);
    auto second = co_await std::move(b);
    std::vector<std::string> scenes = first.value();
    scenes.insert(scenes.end(), second.value().begin(), second.value().end());
    co_return scenes;
  }(core));
  // Two scenes from both rounds together. Which round took which redemption is left open, since
  // the lists are joined.
  EXPECT_EQ(both, (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(recalls(), (std::vector<std::string>{"A@1", "A@1"}));
  auto patches = 0;
  for (const auto& r : helix.fake.requests()) patches += r.method == "PATCH";
  EXPECT_EQ(patches, 2);
}

TEST_F(LightPoll, TrimsKeepTheNewestIdsAlsoAfterARestart) {
  std::vector<std::string> stored;
  // Padded to four digits, "old-0000" to "old-1199", with the oldest first as in a file the
  // program wrote.
  for (int i = 0; i < 1200; ++i) stored.push_back(fmt::format("old-{:04}", i));
  testing_support::put(core::folders::appSupport() / "processed_smart_home_redemptions.json",
                       core::json::dump(core::json::write(stored)));
  // Builds the expected list: `extra` at the end and as many of the newest stored ids before it as
  // make up `count`. tail(1000, {"n1"}) starts at "old-0201", so 999 old ids and n1.
  const auto tail = [&](std::size_t count, std::vector<std::string> extra) {
    std::vector<std::string> ids(stored.end() - static_cast<std::ptrdiff_t>(count - extra.size()), stored.end());
    ids.insert(ids.end(), extra.begin(), extra.end());
    return ids;
  };

  redemption("n1", redeemedAgo(1));
  EXPECT_EQ(poll(core).value(), std::vector<std::string>{"A"});
  // The file keeps the newest 1000, oldest first; the round's end keeps the newest 500 in memory.
  EXPECT_EQ(inFile(), tail(1000, {"n1"}));
  EXPECT_EQ(handled(core), tail(500, {"n1"}));

  app::Program restarted;
  signIn(restarted);
  redemption("n2", redeemedAgo(1));
  EXPECT_EQ(poll(restarted).value(), std::vector<std::string>{"A"});
  // The file still holds 1000, so the shorter list in memory was not written over it. Adding n2
  // pushed out one more old id, "old-0201".
  EXPECT_EQ(inFile(), tail(1000, {"n1", "n2"}));
  EXPECT_EQ(handled(restarted), tail(500, {"n1", "n2"}));
}

TEST_F(LightPoll, AnUnreadableFileIsNotWrittenOverAndABrokenOneIsSetAside) {
  const auto file = core::folders::appSupport() / "processed_smart_home_redemptions.json";
  // A directory at the file's path makes reading fail without the file being missing, which the
  // program must not take for an empty record.
  std::filesystem::create_directories(file);  // exists, and does not read as a file
  redemption("n1", redeemedAgo(1));
  LogCapture logs;
  // The redemption is acted on all the same; its id stays in memory until the file can be read.
  EXPECT_EQ(poll(core).value(), std::vector<std::string>{"A"});
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_TRUE(logs.contains("[SmartHome] Processed redemptions not saved: their file could not be read"));

  // Once it reads, its ids come first (older), each once, and the next write keeps them all.
  std::filesystem::remove(file);
  testing_support::put(file, R"(["a","b","a"])");
  redemption("n2", redeemedAgo(1));
  // Just n2 is acted on, although n1 is not in the file: the running program still remembers it.
  EXPECT_EQ(poll(core).value(), std::vector<std::string>{"A"});
  EXPECT_TRUE(logs.contains("[SmartHome] Loaded 3 processed redemption IDs from \""));
  EXPECT_TRUE(logs.contains("[SmartHome] Loaded 3 processed redemption IDs from disk"));
  // The log counts the 3 entries read, while the second "a" is dropped as the lists are joined.
  // That gives two ids from the file, then n1 and n2.
  EXPECT_EQ(inFile(), (std::vector<std::string>{"a", "b", "n1", "n2"}));
  EXPECT_EQ(testing_support::slurp(file), R"(["a","b","n1","n2"])");

  // A file that does not parse counts as empty and is moved aside by the first write. What it held
  // is lost to the program: the redemptions the platform still lists as recent are acted on again.
  app::Program restarted;
  signIn(restarted);
  testing_support::put(file, "[1,");
  redemption("n3", redeemedAgo(1));
  // n1, n2 and n3 are all still listed and recent, and this program knows none of them.
  EXPECT_EQ(poll(restarted).value().size(), 3u);
  auto ids = inFile();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"n1", "n2", "n3"}));
  auto aside = testing_support::setAsideCopies(file);
  // One copy with the original text, so what could not be parsed can still be looked at by hand.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing_support::slurp(aside[0]), "[1,");
}

TEST_F(LightPoll, AFailedChangeStaysHandledAndAGoneRewardLosesItsConfig) {
  // Swaps the cached scene for one the bridge lacks; the settings keep the registered one.
  configure({reward("rw", "gone", "1", std::nullopt)});
  redemption("r1", redeemedAgo(1));
  LogCapture logs;
  EXPECT_EQ(poll(core).value(), std::vector<std::string>{});
  EXPECT_TRUE(logs.contains("[SmartHome] FAILED to process: Failed to activate scene: invalid value"));
  // No refund, because this reward has auto-fulfil off. The redemption is left for the streamer.
  EXPECT_EQ(helix.fake.rewards().redemption("r1")->status, "UNFULFILLED");
  EXPECT_EQ(recalls().size(), 1u);
  // The id was recorded although the change failed, so the second round does not try it again.
  EXPECT_EQ(poll(core).value(), std::vector<std::string>{});
  EXPECT_TRUE(recalls().empty());

  // A reward the platform no longer knows: both queries answer 404 and the configuration goes,
  // from the cache and from the settings file.
  SmartHomeConfig stale = reward("deleted", "A", "1", std::nullopt);
  ASSERT_TRUE(call("register_smart_home_reward", Json{{"config", core::json::write(stale)}}).ok);
  // A new capture, so that the count below starts with this round.
  LogCapture later;
  EXPECT_EQ(poll(core).value(), std::vector<std::string>{});
  int warnings = 0;
  for (const auto& line : later.lines())
    warnings +=
        line.find("[SmartHome] Reward deleted not found on Twitch - removing stale config") != std::string::npos;
  // One warning for each of the round's two queries; the second finds the same answer and does no
  // further harm.
  EXPECT_EQ(warnings, 2);
  auto configs = *core::json::parse(call("get_smart_home_configs").json);
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0]["reward_id"], "rw");
  app::Program restarted;
  // The restarted program reads the settings file, which shows that the entry was removed there as
  // well.
  EXPECT_EQ(core::json::parse(testing_support::call(restarted, "get_smart_home_configs").json)->size(), 1u);
}

TEST_F(LightPoll, NeedsTheSignedInBroadcaster) {
  redemption("r1", redeemedAgo(1));
  struct Case {
    bool token, userId;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{{false, true, "Not authenticated"}, {true, false, "No user ID"}}) {
    // A fresh program for each case, so that neither the token nor the user id carries over.
    app::Program other;
    {
      // The block releases the session before poll, which reads it too.
      auto session = other.record<twitch::SharedState>().lock();
      if (c.token) session->access_token = testing_support::HelixRig::kToken;
      if (c.userId) session->user_id = testing_support::HelixRig::kBroadcaster;
    }
    auto result = poll(other);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.error);
  }
  // Both cases stop before a request is sent: the waiting redemption is not even asked for.
  EXPECT_TRUE(helix.fake.requests().empty());
}

}  // namespace
