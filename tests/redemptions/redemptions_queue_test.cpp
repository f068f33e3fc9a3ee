// The scene-switch queue and the scene-switch redemption commands, against the obs-websocket fake
// (and the Twitch fake for fulfilment), with every wait on the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "features/obs/connection.h"
#include "features/obs/scenes.h"
#include "features/redemptions/direct_switch.h"
#include "features/redemptions/processor.h"
#include "features/redemptions/records.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/folders.h"
#include "features/redemptions/state.h"
#include "peers/obs/state.h"
#include "support/helix_rig.h"
#include "support/obs_fixture.h"
#include "support/obs_studio.h"
#include "support/support.h"

namespace {

using core::json::Json;
using fakes::ObsReply;
using testing_support::LogCapture;
using testing_support::LogWaiter;
using testing_support::run;
using redemptions::SceneSwitchConfig;
using namespace std::chrono_literals;

// Builds one scene-switch config for a test. The defaults suit the queue tests: autoFulfill true
// makes a redemption play without approval, and with no returnScene the switch goes back to the
// master. reward("r1", "T1", 10) is thus an auto-play switch to T1 for 10 seconds, and passing
// false as the fourth argument sends redemptions to pending approval.
SceneSwitchConfig reward(std::string id, std::optional<std::string> target, std::optional<std::uint32_t> seconds,
                         bool autoFulfill = true, std::optional<std::string> returnScene = std::nullopt) {
  // The braces fill the struct by position, and there autoFulfill comes before the seconds, the
  // reverse of the parameter order above. The id is used twice, so it is copied and not moved.
  return {id, "Reward " + id, std::move(target), autoFulfill, seconds, std::move(returnScene)};
}

// A signed-in core connected to a fake OBS that shows "Main", with the test clock in use. Every
// program-scene request is kept as "<scene>@<seconds on the test clock>".
class SceneSwitchRig : public ::testing::Test {
 protected:
  // Everything the handler and the connection rely on is set before connect_obs runs, so even the
  // first request meets the prepared scenes. If the connection fails, the ASSERT stops the test
  // before its body starts.
  void SetUp() override {
    obs.scenes = {"Main", "Alt", "Back", "T1", "T2"};
    obs.programScene = "Main";
    // Returning nullopt leaves the request to the fake's own answer, so other request types pass
    // through untouched. A program-scene request is noted before `refusal` is asked, which is why
    // refused scenes such as "T1@0" also show up in `shown`.
    obs.handler = [this](const std::string& type, const Json& data) -> std::optional<ObsReply> {
      if (type != "SetCurrentProgramScene") return std::nullopt;
      // The cast drops fractions of a second, and the count starts at `start`, which restart()
      // moves. A request 5 seconds into a second round therefore reads "@5" however far the clock
      // has already run.
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count();
      shown.push_back(data.value("sceneName", std::string()) + "@" + std::to_string(seconds));
      return refusal ? refusal(data.value("sceneName", std::string())) : std::nullopt;
    };
    auto reply = call("connect_obs", Json{{"config", obs.config()}});
    ASSERT_TRUE(reply.ok) << reply.json;
  }
  // The disconnect runs while the fixture's members are still alive. The OBS handler reads
  // `clock`, `shown` and `refusal`, so the connection has to end before those are destroyed.
  void TearDown() override { run(obs::disconnect_obs(core.record<obs::SharedState>())); }

  app::Reply call(const std::string& name, const Json& args = Json::object()) {
    return testing_support::call(core, name, core::json::dump(args));
  }
  redemptions::RedemptionsState& state() { return core.record<redemptions::RedemptionsState>(); }

  // Replaces the whole config list under its lock; nothing is merged with what an earlier round
  // configured. The state and the list are coroutine parameters and not captures, because
  // parameters live in the coroutine's frame while captures live only as long as the lambda
  // object.
  void configure(std::vector<SceneSwitchConfig> configs) {
    run([](redemptions::RedemptionsState& state, std::vector<SceneSwitchConfig> configs) -> QCoro::Task<> {
      auto pendingCache = state.SCENE_SWITCH_CONFIGS.lock();
      auto cache = co_await std::move(pendingCache);
      *cache = std::move(configs);
    }(state(), std::move(configs)));
  }
  // Writes the master straight into the record, without the command. Unlike setMaster it can also
  // take the master away again by passing nullopt, which rounds sharing one fixture need.
  void presetMaster(std::optional<std::string> scene) {
    run([](redemptions::RedemptionsState& state, std::optional<std::string> scene) -> QCoro::Task<> {
      auto pendingLocked = state.MASTER_OBS_SCENE.lock();
      auto locked = co_await std::move(pendingLocked);
      *locked = std::move(scene);
    }(state(), std::move(scene)));
  }
  // Goes through the real command, which stores the scene without asking OBS to show it. The
  // ASSERT leaves only this helper when it fails; the calling test goes on.
  void setMaster(const std::string& scene) { ASSERT_TRUE(call("set_master_obs_scene", Json{{"sceneName", scene}}).ok); }
  std::optional<std::string> master() {
    return run([](redemptions::RedemptionsState& state) -> QCoro::Task<std::optional<std::string>> {
      auto pendingMaster = state.MASTER_OBS_SCENE.lock();
      auto master = co_await std::move(pendingMaster);
      // The value is copied while the lock is held, so the caller gets a snapshot that later
      // changes by the processor cannot touch.
      std::optional<std::string> copy = *master;
      co_return copy;
    }(state()));
  }
  // The polling road: one redemption through the enqueue step.
  core::Result<std::string> redeem(const std::string& redemption, const std::string& rewardId,
                                   std::optional<std::string> input = std::nullopt) {
    // The viewer's name is made from the redemption id, so redemption "a" comes from "viewer-a";
    // the log checks for skip, approve and reject count on this. The result is the target scene or
    // the error, and it arrives when the switch is queued, not when it has played.
    return run(
        redemptions::process_scene_switch_internal(state(), redemption, rewardId, "viewer-" + redemption, input));
  }
  Json status() {
    auto reply = call("get_scene_switch_queue_status");
    EXPECT_TRUE(reply.ok) << reply.json;
    return *core::json::parse(reply.json);
  }
  // Runs `trigger` and waits for a log line that contains `needle`.
  static bool after(const std::string& needle, const std::function<void()>& trigger) {
    // The waiter has to exist before the trigger runs, because the trigger itself may already
    // cause the line. Creating it afterwards could miss that line and leave the test waiting for
    // one that does not come again.
    LogWaiter waiter(needle);
    trigger();
    return waiter.wait();
  }
  // Starts a new round: no scenes shown yet, times counted from now.
  void restart() {
    // Only the scene list and the time origin are reset. History, master, configs and handled
    // redemptions stay in the record, so rounds in one test need their own redemption ids and must
    // set the master they expect.
    shown.clear();
    start = clock.now();
  }
  // Collects one text field from each entry in the order given, so an expectation checks both the
  // content and the order. A missing or non-text field makes the conversion fail instead of giving
  // an empty string.
  static std::vector<std::string> field(const Json& entries, const char* key) {
    std::vector<std::string> values;
    for (const auto& entry : entries) values.push_back(entry[key].get<std::string>());
    return values;
  }

  // The order of these members matters, since they are built from top to bottom and destroyed in
  // reverse. `core` refers into `helix`, and `start` reads `clock` in its initializer, so each
  // must come after what it uses.
  testing_support::TempHome home;
  testing_support::HelixRig helix;
  app::Program& core = helix.core;
  fakes::FakeObs obs;
  core::TestClock clock;
  core::Clock::time_point start = clock.now();
  std::vector<std::string> shown;
  // A refusal for the named scene instead of the fake's own answer; nullopt: the fake answers.
  std::function<std::optional<ObsReply>(const std::string&)> refusal;
};

// ---- the queue processor ----------------------------------------------------------------------

using QueueProcessor = SceneSwitchRig;

// The timeline is T1 at 0 for 10 seconds, Main at 10, T2 at once at 10 for 20 seconds, Main at 30.
// No master is set beforehand, so the first switch has to learn the return scene from OBS.
TEST_F(QueueProcessor, TwoAutoPlaySwitchesShowInTurnForTheirDurations) {
  configure({reward("r1", "T1", 10), reward("r2", "T2", 20)});
  LogCapture logs;
  ASSERT_TRUE(after("Waiting 10 seconds before returning to master", [&] {
    EXPECT_EQ(redeem("a", "r1").value(), "T1");
    EXPECT_EQ(redeem("b", "r2").value(), "T2");
  }));
  // The playing switch has left the queue for active_switch, so only "b" is still counted here.
  EXPECT_EQ(status()["queue"].size(), 1u);
  EXPECT_EQ(status()["active_switch"]["status"], "active");
  // Each advance comes only after the log shows that the processor has reached its wait. If the
  // clock moved earlier, the sleep would start from the later time and these 10 seconds would not
  // end it.
  ASSERT_TRUE(after("Waiting 20 seconds before returning to master", [&] { clock.advance(10s); }));
  ASSERT_TRUE(after("Queue empty, processor stopped", [&] { clock.advance(20s); }));

  EXPECT_EQ(shown, (std::vector<std::string>{"T1@0", "Main@10", "T2@10", "Main@30"}));
  // The scene on screen at the first switch became the master for the later ones.
  EXPECT_EQ(master(), "Main");
  EXPECT_TRUE(logs.contains("[QueueProcessor] Setting master scene to: Main"));
  EXPECT_TRUE(logs.contains("[QueueProcessor] Using existing master scene: Main"));

  auto now = status();
  EXPECT_TRUE(now["active_switch"].is_null());
  EXPECT_TRUE(now["queue"].empty());
  // History puts the newest entry first, so "b", which played last, precedes "a".
  EXPECT_EQ(field(now["history"], "redemption_id"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(field(now["history"], "status"), (std::vector<std::string>{"completed", "completed"}));
  // The history file must read back into the same entries in the same order. That is why entry 0
  // is "b" with its 20 seconds, and its id can be rebuilt from the redemption id and the stored
  // queued_at.
  auto stored = core::json::readText<std::vector<redemptions::QueuedSceneSwitch>>(
      testing_support::slurp(core::folders::appSupport() / "redemption_history.json"));
  ASSERT_TRUE(stored) << stored.error().text;
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].id, redemptions::queue_entry_id("b", (*stored)[0].queued_at));
  EXPECT_EQ((*stored)[0].duration_seconds, 20u);
  EXPECT_FALSE(state().QUEUE_PROCESSOR_RUNNING);
}

// Both rounds switch to Main while OBS already shows Main. In the first there is no master and the
// current scene equals the target, so no return scene is left, yet the 5 seconds still run. In the
// second a master exists, but without a duration nothing is waited for and no return follows.
TEST_F(QueueProcessor, WhatCanBeSeenBeforeTheSwitchDecidesTheReturn) {
  struct Case {
    const char* name;
    std::optional<std::string> master;
    std::optional<std::uint32_t> seconds;
    std::vector<std::string> shown;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"OBS already shows the target", std::nullopt, 5, {"Main@0"}, "[QueueProcessor] No return scene available!"},
      {"no duration", "Alt", std::nullopt, {"Main@0"}, "No duration set for this switch, not returning to master"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    presetMaster(c.master);
    configure({reward("r", "Main", c.seconds)});
    LogCapture logs;
    ASSERT_TRUE(after("Queue empty, processor stopped", [&] {
      // The case name goes into the redemption id because both rounds share one record, and each
      // must count as a new redemption.
      ASSERT_TRUE(redeem(std::string("x") + c.name, "r"));
      if (c.seconds) {
        // The trigger is empty because the redemption above has already started the processor.
        // This only waits until its sleep begins, so that the advance below ends that sleep.
        ASSERT_TRUE(after("Waiting", [] {}));
        clock.advance(std::chrono::seconds(*c.seconds));
      }
    }));
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(logs.contains(c.line));
    // The master must be exactly what it was before the round: still unset in the first case,
    // still Alt in the second.
    EXPECT_EQ(master(), c.master) << "a master is never guessed from the target itself";
    EXPECT_EQ(status()["history"][0]["status"], "completed");
  }
}

// Runs the same story with two different error codes to show that the outcome does not depend on
// which code OBS gives. The refused switch is recorded with its error, and the one behind it plays
// without any clock advance.
TEST_F(QueueProcessor, ARefusalIsRecordedAsFailedAndFreesTheQueueAtOnce) {
  for (std::int64_t code : std::initializer_list<std::int64_t>{obs::kResourceNotFound, 207}) {
    SCOPED_TRACE(code);
    restart();
    // The code is captured by value because this function is stored in the fixture and outlives
    // the loop iteration. Scenes other than T1 get nullopt, so T2 and the return to Main are
    // answered normally.
    refusal = [code](const std::string& scene) -> std::optional<ObsReply> {
      if (scene != "T1") return std::nullopt;
      return ObsReply::failure(code, "Refused for the test: `T1`.");
    };
    setMaster("Main");
    // The two durations differ so that the log line tells them apart: "Waiting 5 seconds" can only
    // come from the second switch.
    configure({reward("r", "T1", 30), reward("next", "T2", 5)});
    LogCapture logs;
    ASSERT_TRUE(after("Waiting 5 seconds", [&] {
      ASSERT_TRUE(redeem("red" + std::to_string(code), "r"));
      ASSERT_TRUE(redeem("after" + std::to_string(code), "next"));
    }));
    // The next switch did not wait out the refused one's 30 seconds.
    EXPECT_EQ(shown, (std::vector<std::string>{"T1@0", "T2@0"}));
    ASSERT_TRUE(after("Queue empty, processor stopped", [&] { clock.advance(5s); }));
    const std::string error = fmt::format("OBS error ({}): Refused for the test: `T1`.", code);
    EXPECT_TRUE(logs.contains("[QueueProcessor] Failed to switch to T1: " + error));
    auto history = status()["history"];
    // The refused redemption was handled first, so it sits at index 1 behind the newer completed
    // one. For code 207 that is "red207" behind "after207".
    EXPECT_EQ(history[1]["redemption_id"], "red" + std::to_string(code));
    EXPECT_EQ(history[1]["status"], "failed");
    EXPECT_EQ(history[1]["error"], error);
    EXPECT_EQ(history[0]["status"], "completed");
    EXPECT_TRUE(history[0]["error"].is_null());
  }
}

TEST_F(QueueProcessor, ASwitchQueuedWhileTheProcessorFinishesIsPlayed) {
  // The processor, done with the first switch, waits for the queue while the test holds it. The
  // second switch then arrives right behind the processor's look, or (in chaos mode, whose enqueue
  // takes the queue once to clear it and once to append) has its turn at the queue before the
  // processor and appends right after it. Either way the processor finds the queue empty and
  // stops, and the enqueue, finding it stopped, starts a new one.
  for (bool chaos : {false, true}) {
    SCOPED_TRACE(chaos ? "enqueued before the processor looks" : "enqueued after the processor looked");
    restart();
    // Chaos mode is switched off for the first redemption and set to the round's value only once
    // that one is playing. The setting is kept between rounds, so without this the second round's
    // start would depend on the first.
    ASSERT_TRUE(call("set_scene_switch_chaos_mode_setting", Json{{"enabled", false}}).ok);
    setMaster("Main");
    configure({reward("r1", "T1", 5), reward("r2", "T2", 5)});
    LogCapture logs;
    const std::string first = chaos ? "c1" : "n1";
    const std::string second = chaos ? "c2" : "n2";
    ASSERT_TRUE(after("Waiting 5 seconds", [&] { ASSERT_TRUE(redeem(first, "r1")); }));
    ASSERT_TRUE(call("set_scene_switch_chaos_mode_setting", Json{{"enabled", chaos}}).ok);

    // While this guard is held, neither the processor nor an enqueue can get at the queue. Lock
    // order then decides who goes first once it is released, which makes the two interleavings
    // repeatable.
    auto held = run(state().SCENE_SWITCH_QUEUE.lock());
    // The enqueue has to be started at different points in the two rounds and finished later, so
    // its task is kept here. It runs up to its first wait when it is created, and run() further
    // down takes it to the end.
    std::optional<QCoro::Task<core::Result<std::string>>> enqueueing;
    auto enqueueSecond = [&] {
      enqueueing.emplace(redemptions::process_scene_switch_internal(state(), second, "r2", "viewer", std::nullopt));
    };
    if (chaos) {
      // In chaos mode the active switch is interrupted before the enqueue needs the queue. Once
      // this line is logged, the enqueue stands in line for the lock ahead of the processor, which
      // is still asleep.
      ASSERT_TRUE(after("Chaos mode: Interrupting active scene switch", enqueueSecond));
    }
    // The processor ends the first switch and then waits for the queue it finds locked.
    ASSERT_TRUE(after("Completed processing: " + first, [&] { clock.advance(5s); }));
    // Created before the lock is released, since the second switch may reach its wait as soon as
    // the enqueue and the new processor get to run.
    LogWaiter secondWaits("Waiting 5 seconds");
    { auto release = std::move(held); }
    // Without chaos mode the processor is already first in line when the lock is released, so an
    // enqueue started now comes behind it.
    if (!chaos) enqueueSecond();
    ASSERT_TRUE(run(std::move(*enqueueing)));
    ASSERT_TRUE(secondWaits.wait());
    ASSERT_TRUE(after("Queue empty, processor stopped", [&] { clock.advance(5s); }));

    // Chaos mode took the first switch's return away.
    EXPECT_EQ(shown, chaos ? (std::vector<std::string>{"T1@0", "T2@5", "Main@10"})
                           : (std::vector<std::string>{"T1@0", "Main@5", "T2@5", "Main@10"}));
    // Each matching line adds one to the count. Two starts prove that the first processor really
    // stopped and the enqueue started another; a single start would mean that the second switch
    // was picked up by the old one and the intended race was not met.
    std::size_t starts = 0;
    for (const auto& line : logs.lines()) starts += line == "[QueueProcessor] Starting queue processor...";
    EXPECT_EQ(starts, 2u);
    EXPECT_FALSE(state().QUEUE_PROCESSOR_RUNNING);
  }
}

// Chaos mode is turned on only after "a" is playing and "b" is queued, so neither of them triggers
// it. Then "c" has to leave both alone, and "d" has to remove both.
TEST_F(QueueProcessor, ChaosModeDropsTheActiveAndQueuedSwitchesOfAutoPlayRewardsOnly) {
  setMaster("Main");
  configure({reward("long", "T1", 60), reward("short", "T2", 5), reward("ask", "Alt", 5, false)});
  ASSERT_TRUE(after("Waiting 60 seconds", [&] { ASSERT_TRUE(redeem("a", "long")); }));
  ASSERT_TRUE(redeem("b", "short"));
  ASSERT_TRUE(call("set_scene_switch_chaos_mode_setting", Json{{"enabled", true}}).ok);
  LogCapture logs;

  // A reward that waits for approval changes nothing, chaos or not.
  ASSERT_TRUE(redeem("c", "ask"));
  auto before = status();
  EXPECT_EQ(before["active_switch"]["redemption_id"], "a");
  EXPECT_EQ(field(before["queue"], "redemption_id"), std::vector<std::string>{"b"});
  EXPECT_EQ(field(before["pending_approval"], "redemption_id"), std::vector<std::string>{"c"});

  ASSERT_TRUE(redeem("d", "short"));
  EXPECT_TRUE(logs.contains("[SceneSwitch] Chaos mode: Interrupting active scene switch"));
  EXPECT_TRUE(logs.contains("[SceneSwitch] Chaos mode: Clearing 1 queued scene switch(es)"));
  auto after_ = status();
  // The interrupted switch leaves active_switch at once, but the processor is still inside its
  // 60-second sleep, so "d" stays in the queue for now.
  EXPECT_TRUE(after_["active_switch"].is_null());
  EXPECT_EQ(field(after_["queue"], "redemption_id"), std::vector<std::string>{"d"});
  EXPECT_EQ(field(after_["pending_approval"], "redemption_id"), std::vector<std::string>{"c"});

  // The new switch still waits for the interrupted one's sleep, which then does not return.
  EXPECT_EQ(shown, std::vector<std::string>{"T1@0"});
  ASSERT_TRUE(after("Waiting 5 seconds", [&] { clock.advance(60s); }));
  ASSERT_TRUE(after("Queue empty, processor stopped", [&] { clock.advance(5s); }));
  // T2 comes at 60 when the old sleep ends, with no "Main@60" between, and the return follows 5
  // seconds later at 65.
  EXPECT_EQ(shown, (std::vector<std::string>{"T1@0", "T2@60", "Main@65"}));
  EXPECT_TRUE(logs.contains("[QueueProcessor] Switch was skipped/overridden, not returning to master"));
  // The interrupted "a" and the cleared "b" leave no history entry, unlike a skipped switch, which
  // is recorded.
  EXPECT_EQ(field(status()["history"], "redemption_id"), std::vector<std::string>{"d"});
}

// The rewards here need approval, so an accepted redemption stops in pending_approval and its
// target can be read without a scene being shown. Reward ids are matched with regard to case:
// "ANY" does not find "any".
TEST_F(QueueProcessor, ReferencesThatFindNothingQueueNothing) {
  configure({reward("any", std::nullopt, 5, false), reward("blank", std::nullopt, 5, false)});
  auto missing = redeem("a", "ANY");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No scene switch config found for this reward");
  auto untargeted = redeem("b", "any");
  ASSERT_FALSE(untargeted);
  EXPECT_EQ(untargeted.error().text, "No target scene specified");
  // The viewer's input names the scene, without the white space around it.
  EXPECT_EQ(redeem("c", "any", "\u3000 T2\t\n").value(), "T2");
  // Input made only of spaces is still input: it is trimmed to an empty target and accepted,
  // whereas missing input is an error. Both accepted entries appear below in the order they came
  // in.
  EXPECT_EQ(redeem("d", "blank", "   ").value(), "");
  EXPECT_EQ(field(status()["pending_approval"], "target_scene"), (std::vector<std::string>{"T2", ""}));
  EXPECT_TRUE(shown.empty());
}

// The record goes (the program closing, a test's own record) while OBS still holds the answer
// that `play` waits for: when the answer comes, nothing touches the record and nothing more
// happens; the processor ends without a word. What memory tools would see is the same run.
TEST_F(QueueProcessor, ARecordDroppedWhileObsHoldsTheAnswerIsLeftAlone) {
  struct Case {
    const char* held;                   // the request whose answer OBS holds
    std::optional<std::string> master;  // none: the return scene is asked of OBS before the switch
    std::vector<std::string> shown;     // what OBS is asked to show, then and after
  };
  const Case cases[] = {
      {"GetCurrentProgramScene", std::nullopt, {}},
      {"SetCurrentProgramScene", "Main", {"T1@0"}},
  };
  // A copy of the fixture's handler, so the rounds can wrap it and still record scenes through it,
  // and so it can be put back after each round.
  const auto rigHandler = obs.handler;
  auto& session = *core.record<obs::SharedState>().session;
  // OBS answers in order on the one connection: once a later request has its answer, the held one
  // has reached the program, and what it resumed has run up to its next wait.
  const auto barrier = [&] {
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(run(obs::get_current_scene_direct(session)));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    restart();
    bool holding = true;
    obs.handler = [&](const std::string& type, const Json& data) -> std::optional<ObsReply> {
      // The fixture's handler runs first even for the request that will be held, so a held scene
      // switch is still recorded in `shown`.
      auto reply = rigHandler(type, data);
      if (type != c.held || !holding) return reply;
      // Only the first matching request is held. The barrier sends GetCurrentProgramScene itself,
      // so holding later ones as well would leave it waiting for an answer that does not come.
      holding = false;
      ObsReply later = type == "GetCurrentProgramScene"
                           ? ObsReply::success(Json{{"currentProgramSceneName", obs.programScene}})
                           : ObsReply::success();
      later.hold = true;
      return later;
    };
    auto record = std::make_unique<redemptions::RedemptionsState>();
    // The separate record shares the core's OBS session. The connection therefore stays up when
    // the record goes, and the held answer still has somewhere to arrive.
    record->obs = core.record<obs::SharedState>().session;
    if (c.master)
      run([](redemptions::RedemptionsState& state, std::string scene) -> QCoro::Task<> {
        auto pendingMaster = state.MASTER_OBS_SCENE.lock();
        auto master = co_await std::move(pendingMaster);
        *master = std::move(scene);
      }(*record, *c.master));
    LogCapture logs;
    run(redemptions::enqueue_scene_switch(*record, "gone", "r1", "Reward r1", "viewer-gone", "T1", 10, true, {},
                                          false));
    // The record may go only after the request has reached OBS and its answer is held; dropping it
    // earlier would test a processor that has not started waiting yet.
    ASSERT_TRUE(run(obs.until([&] { return !holding; })));

    record.reset();
    EXPECT_EQ(obs.releaseHeld(), 1u);
    barrier();
    // Had the switch's 10-second wait begun in spite of the dropped record, this advance would end
    // it, and the barrier after it gives a return to Main time to show up in `shown`.
    clock.advance(10s);
    barrier();

    EXPECT_EQ(shown, c.shown) << "no switch, and no return, after the record went";
    for (const char* after : {"Waiting 10 seconds", "Completed processing", "Added to history", "Background task"})
      EXPECT_FALSE(logs.contains(after)) << after;
    // The wrapping handler refers to locals of this iteration, so it must be replaced before they
    // go out of scope.
    obs.handler = rigHandler;
  }
}

// ---- approvals, skip and clear ----------------------------------------------------------------

using SceneSwitchCommands = SceneSwitchRig;

// Two redemptions of a reward that needs approval wait without starting the processor. Rejecting
// one removes it and leaves no history, and approving the other moves it to the queue, where it
// plays like an auto-play switch.
TEST_F(SceneSwitchCommands, APendingSwitchWaitsUntilApprovedAndARejectedOneIsDropped) {
  setMaster("Main");
  configure({reward("ask", "T1", 5, false)});
  ASSERT_TRUE(redeem("keep", "ask"));
  ASSERT_TRUE(redeem("drop", "ask"));
  auto pending = status()["pending_approval"];
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0]["status"], "pending");
  const auto keep = pending[0]["id"].get<std::string>(), drop = pending[1]["id"].get<std::string>();
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(state().QUEUE_PROCESSOR_RUNNING);

  // A failed command replies with its error as a JSON string, quotes included, so the expected
  // text is dumped the same way. Approve and reject give the same reply for an unknown id.
  const auto notFound = core::json::dump(Json("Redemption not found in pending queue"));
  for (const char* command : {"approve_scene_switch", "reject_scene_switch"}) {
    auto reply = call(command, Json{{"queueId", "nope"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, notFound);
  }
  LogCapture logs;
  EXPECT_EQ(call("reject_scene_switch", Json{{"queueId", drop}}).json, "null");
  EXPECT_TRUE(logs.contains("[SceneSwitch] Rejected redemption " + drop + " from viewer-drop"));
  EXPECT_EQ(field(status()["pending_approval"], "id"), std::vector<std::string>{keep});

  ASSERT_TRUE(after("Waiting 5 seconds", [&] {
    EXPECT_EQ(call("approve_scene_switch", Json{{"queueId", keep}}).json, "null");
  }));
  EXPECT_TRUE(logs.contains("[SceneSwitch] Approved redemption " + keep + " from viewer-keep"));
  EXPECT_TRUE(status()["pending_approval"].empty());
  ASSERT_TRUE(after("Queue empty, processor stopped", [&] { clock.advance(5s); }));
  EXPECT_EQ(shown, (std::vector<std::string>{"T1@0", "Main@5"}));
  EXPECT_EQ(field(status()["history"], "id"), std::vector<std::string>{keep});
  // Approval took the entry out of the pending list, so a second approval of the same id finds
  // nothing and cannot play it twice.
  EXPECT_EQ(call("approve_scene_switch", Json{{"queueId", keep}}).json, notFound);
}

TEST_F(SceneSwitchCommands, SkipEndsTheActiveSwitchAndTheNextOnePlaysAtOnce) {
  setMaster("Main");
  configure({reward("long", "T1", 60), reward("short", "T2", 5)});
  ASSERT_TRUE(after("Waiting 60 seconds", [&] { ASSERT_TRUE(redeem("a", "long")); }));
  ASSERT_TRUE(redeem("b", "short"));
  LogCapture logs;
  // Set up before the skip, because the next switch may reach its wait while the skip command is
  // still being served.
  LogWaiter nextWaits("Waiting 5 seconds");
  EXPECT_EQ(call("skip_scene_switch").json, "null");
  EXPECT_TRUE(logs.contains("[SceneSwitch] Skipping active switch: T1 from viewer-a"));
  auto now = status();
  EXPECT_NE(now["active_switch"].value("redemption_id", std::string()), "a");
  EXPECT_EQ(now["history"][0]["redemption_id"], "a");
  EXPECT_EQ(now["history"][0]["status"], "skipped");
  // The skipped entry is in the file at once.
  EXPECT_NE(testing_support::slurp(core::folders::appSupport() / "redemption_history.json").find("\"skipped\""),
            std::string::npos);

  // The next switch plays now, not when the skipped one's 60 seconds are up.
  ASSERT_TRUE(nextWaits.wait());
  ASSERT_TRUE(after("Queue empty, processor stopped", [&] { clock.advance(5s); }));
  // Skipping shows the master first and then lets the next switch play, all at second 0 because
  // the clock has not moved. The only advance is the 5 seconds of the second switch.
  EXPECT_EQ(shown, (std::vector<std::string>{"T1@0", "Main@0", "T2@0", "Main@5"}));
  EXPECT_EQ(field(status()["history"], "status"), (std::vector<std::string>{"completed", "skipped"}));
}

TEST_F(SceneSwitchCommands, SkipWithNothingActiveGoesToTheMasterWhenThereIsOne) {
  // The round without a master has to come first: the fixture starts with none, and setMaster can
  // only set one.
  for (std::optional<std::string> master : {std::optional<std::string>(), std::optional<std::string>("Back")}) {
    SCOPED_TRACE(master.value_or("no master"));
    restart();
    if (master) setMaster(*master);
    LogCapture logs;
    EXPECT_EQ(call("skip_scene_switch").json, "null");
    EXPECT_EQ(shown, master ? std::vector<std::string>{*master + "@0"} : std::vector<std::string>{});
    // With nothing active, skip still gets the processor going, which finds the queue empty and
    // stops. No redemption was involved, so the history stays empty.
    EXPECT_TRUE(logs.contains("[QueueProcessor] Queue empty, processor stopped"));
    EXPECT_FALSE(logs.contains("Skipping active switch"));
    EXPECT_TRUE(status()["history"].empty());
  }
}

// One switch is playing, two are queued and one waits for approval. Only the two queued ones go;
// the playing one keeps its duration and returns at 60.
TEST_F(SceneSwitchCommands, ClearEmptiesOnlyTheQueue) {
  setMaster("Main");
  configure({reward("long", "T1", 60), reward("ask", "T2", 5, false)});
  ASSERT_TRUE(after("Waiting 60 seconds", [&] { ASSERT_TRUE(redeem("a", "long")); }));
  ASSERT_TRUE(redeem("b", "long"));
  ASSERT_TRUE(redeem("c", "long"));
  ASSERT_TRUE(redeem("d", "ask"));
  LogCapture logs;
  EXPECT_EQ(call("clear_scene_switch_queue").json, "null");
  // Clearing an empty queue is not an error: it replies like the first call and logs a count of 0.
  EXPECT_EQ(call("clear_scene_switch_queue").json, "null");
  EXPECT_TRUE(logs.contains("[SceneSwitch] Cleared 2 items from queue"));
  EXPECT_TRUE(logs.contains("[SceneSwitch] Cleared 0 items from queue"));
  auto now = status();
  EXPECT_TRUE(now["queue"].empty());
  EXPECT_EQ(now["active_switch"]["redemption_id"], "a");
  EXPECT_EQ(field(now["pending_approval"], "redemption_id"), std::vector<std::string>{"d"});
  ASSERT_TRUE(after("Queue empty, processor stopped", [&] { clock.advance(60s); }));
  EXPECT_EQ(shown, (std::vector<std::string>{"T1@0", "Main@60"}));
}

// ---- the direct switch ------------------------------------------------------------------------

using DirectSwitch = SceneSwitchRig;

// Covers how the return scene is chosen: the reward's own return scene first, then the master,
// then the scene OBS shows. When there is no master, the return scene found becomes one. A switch
// without a duration has no return, and its target becomes the master instead, hence "T1" after
// the permanent case.
TEST_F(DirectSwitch, PlaysInTurnAndReturnsWhereTheRewardSays) {
  struct Case {
    const char* name;
    SceneSwitchConfig config;
    std::optional<std::string> master;  // before
    std::vector<std::string> shown;     // after the duration (or at once without one)
    std::optional<std::string> masterAfter;
  };
  // OBS shows "Main" before each switch, set there by hand, not by this program.
  const std::vector<Case> cases = {
      {"permanent", reward("r", "T1", std::nullopt, false), "Main", {"T1@0"}, "T1"},
      {"return scene over the master", reward("r", "T1", 10, false, "Back"), "Main", {"T1@0", "Back@10"}, "Main"},
      {"return scene becomes the master",
       reward("r", "T1", 10, false, "Back"),
       std::nullopt,
       {"T1@0", "Back@10"},
       "Back"},
      {"the master", reward("r", "T1", 10, false), "Alt", {"T1@0", "Alt@10"}, "Alt"},
      {"the scene OBS showed becomes the master",
       reward("r", "T1", 10, false),
       std::nullopt,
       {"T1@0", "Main@10"},
       "Main"},
      {"a duration of 0 returns at once", reward("r", "T1", 0, false), "Main", {"T1@0", "Main@0"}, "Main"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // Set directly in the fake, so it does not go through the handler and leaves no trace in
    // `shown`. Without it a round would start on the scene where the last one ended.
    obs.programScene = "Main";
    presetMaster(c.master);
    configure({c.config});
    const std::string redemption = "d" + std::to_string(++n);
    LogCapture logs;
    // Both waiters are made before the command runs, because a switch with no duration or a
    // duration of 0 finishes without any clock advance.
    LogWaiter done("Completed processing: " + redemption);
    std::optional<LogWaiter> waiting;
    // An empty optional compares as less than any value, so this is false for a missing duration
    // as well as for 0. Only a switch that really sleeps gets a waiter and, below, an advance of
    // the clock.
    if (c.config.duration_seconds > 0u) waiting.emplace("Waiting");
    auto reply = call("process_scene_switch_redemption",
                      Json{{"redemptionId", redemption}, {"rewardId", "r"}, {"userInput", nullptr}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "\"T1\"");
    if (waiting) {
      ASSERT_TRUE(waiting->wait());
      clock.advance(std::chrono::seconds(*c.config.duration_seconds));
    }
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(master(), c.masterAfter);
    EXPECT_TRUE(logs.contains("[SceneSwitch] Processed redemption: " + redemption + " -> T1"));
    EXPECT_EQ(status()["history"][0]["redemption_id"], redemption);
    // It counts as acted on: a second click, or a poller finding it, does not play it again.
    auto again = call("process_scene_switch_redemption", Json{{"redemptionId", redemption}, {"rewardId", "r"}});
    EXPECT_EQ(again.json, "\"This redemption was already handled\"");
  }
}

// The reward has no scene of its own, so the viewer's input picks it. "T1" exists in the fake OBS
// and "Gone" does not, which brings a refusal from the fake itself without using `refusal`.
TEST_F(DirectSwitch, TheRedemptionIsFulfilledWhenItPlaysAndRefundedWhenOBSRefuses) {
  helix.fake.rewards().addReward({"r", "Cam", 100, "", "#fff", true, false, false, ""});
  setMaster("Main");
  configure({reward("r", std::nullopt, 5, false)});
  for (const char* scene : {"T1", "Gone"}) {
    SCOPED_TRACE(scene);
    restart();
    const std::string redemption = std::string("click-") + scene;
    helix.fake.rewards().addRedemption({redemption, "r", "viewer", "2026-12-15T04:00:00Z", "UNFULFILLED", ""});
    LogWaiter settled("Marked redemption " + redemption);
    LogWaiter done("Completed processing: " + redemption);
    // The reply names the scene for "Gone" too: the command answers once the switch is queued, and
    // what OBS says shows only in the redemption's status and the history.
    EXPECT_EQ(call("process_scene_switch_redemption",
                   Json{{"redemptionId", redemption}, {"rewardId", "r"}, {"userInput", scene}})
                  .json,
              fmt::format("\"{}\"", scene));
    // The status on Twitch is changed by a request of its own, so it may be read only after the
    // log says that the redemption was marked.
    ASSERT_TRUE(settled.wait());
    const bool shows = std::string(scene) == "T1";
    EXPECT_EQ(helix.fake.rewards().redemption(redemption)->status, shows ? "FULFILLED" : "CANCELED");
    if (shows) clock.advance(5s);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(status()["history"][0]["status"], shows ? "completed" : "failed");
    // Each round starts afresh: the timed switch returns to the master, the refused one shows nothing after.
    EXPECT_EQ(shown, (shows ? std::vector<std::string>{"T1@0", "Main@5"} : std::vector<std::string>{"Gone@0"}));
  }
}

TEST_F(DirectSwitch, ASwitchOBSNeverGotIsRefundedAndOneLostMidRequestPlaysOutAndReturns) {
  helix.fake.rewards().addReward({"r", "Cam", 100, "", "#fff", true, false, false, ""});
  setMaster("Main");
  configure({reward("r", "T1", 5, false)});
  // OBS takes the switch, then goes before it answers: the request is lost mid-flight.
  bool loseNext = false;
  // One-shot: std::exchange reads the flag and clears it, so only the next scene request is lost
  // and the later return to Main is answered as usual.
  refusal = [&](const std::string& scene) -> std::optional<ObsReply> {
    if (!std::exchange(loseNext, false)) return std::nullopt;
    // OBS has carried out the switch although its answer is lost, so the fake's scene is changed
    // by hand; a dropped reply would not do it.
    obs.programScene = scene;
    // The crash is posted, so it happens after this handler has returned and not in the middle of
    // the fake's work on the request.
    core::post([this] { obs.crash(); });
    return ObsReply{.drop = true};
  };
  auto reconnect = [&] {
    ASSERT_TRUE(obs.listen());
    auto reply = call("connect_obs", Json{{"config", obs.config()}});
    ASSERT_TRUE(reply.ok) << reply.json;
  };
  enum class Back { BeforeTheReturn, AfterTheReturnWasDue, AfterTheStreamerMovedOn };
  struct Case {
    const char* name;
    bool lostMidRequest;  // false: OBS is gone before the switch is sent
    Back back;
    std::vector<std::string> shown;
    const char* settled;
    const char* recorded;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"OBS not connected", false, Back::BeforeTheReturn, {}, "CANCELED", "failed", "OBS is not connected"},
      {"lost mid-request, back before the return",
       true,
       Back::BeforeTheReturn,
       {"T1@0", "Main@5"},
       "FULFILLED",
       "completed",
       std::nullopt},
      {"lost mid-request, back after the return was due",
       true,
       Back::AfterTheReturnWasDue,
       {"T1@0", "Main@5"},
       "FULFILLED",
       "completed",
       std::nullopt},
      {"lost mid-request, the streamer moved on meanwhile",
       true,
       Back::AfterTheStreamerMovedOn,
       {"T1@0"},
       "FULFILLED",
       "completed",
       std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    obs.programScene = "Main";
    const std::string redemption = "lost" + std::to_string(++n);
    helix.fake.rewards().addRedemption({redemption, "r", "viewer", "2026-12-15T04:00:00Z", "UNFULFILLED", ""});
    if (c.lostMidRequest) {
      loseNext = true;
    } else {
      // The program has to notice the lost connection before the redemption comes. Otherwise the
      // switch might still be sent and the case would turn into a mid-request loss.
      LogWaiter lost("Lost the connection to OBS");
      obs.crash();
      ASSERT_TRUE(lost.wait());
    }
    LogCapture logs;
    LogWaiter settled("Marked redemption " + redemption);
    LogWaiter done("Completed processing: " + redemption);
    LogWaiter waiting("Waiting 5 seconds");
    EXPECT_EQ(call("process_scene_switch_redemption", Json{{"redemptionId", redemption}, {"rewardId", "r"}}).json,
              "\"T1\"");
    ASSERT_TRUE(settled.wait());
    EXPECT_EQ(helix.fake.rewards().redemption(redemption)->status, c.settled);
    if (!c.lostMidRequest) {
      // Freed at once: no wait on the clock.
      ASSERT_TRUE(done.wait());
      EXPECT_TRUE(logs.contains("[QueueProcessor] Failed to switch to T1: OBS is not connected"));
      reconnect();
    } else {
      ASSERT_TRUE(waiting.wait());
      // The lost answer is logged as a failure, yet the switch counts as shown: the redemption is
      // fulfilled, its 5 seconds run and history says "completed". Only a switch that was never
      // sent is refunded.
      EXPECT_TRUE(logs.contains("[QueueProcessor] Failed to switch to T1: Response channel closed"));
      if (c.back == Back::BeforeTheReturn) {
        reconnect();
        clock.advance(5s);
        ASSERT_TRUE(done.wait());
      } else {
        // The return falls due while OBS is away, so it is kept for the next connection. The
        // processor does not wait for that: it completes the switch, and the reconnect below is
        // what deals with the kept return.
        LogWaiter kept("kept until OBS is connected again");
        clock.advance(5s);
        ASSERT_TRUE(kept.wait());
        ASSERT_TRUE(done.wait());
        // OBS comes back from its restart on the viewer's scene, unless the streamer changed it.
        if (c.back == Back::AfterTheStreamerMovedOn) obs.programScene = "Alt";
        // A kept return is played only if OBS still shows the viewer's scene. With T1 on screen
        // Main follows, stamped "@5" because the clock stands still during the reconnect; with Alt
        // on screen the return is dropped.
        LogWaiter ends(c.back == Back::AfterTheStreamerMovedOn ? "the kept return to Main is dropped"
                                                               : "Successfully returned to master: Main");
        reconnect();
        ASSERT_TRUE(ends.wait());
      }
    }
    EXPECT_EQ(shown, c.shown);
    auto now = status();
    EXPECT_TRUE(now["active_switch"].is_null());
    EXPECT_EQ(now["history"][0]["redemption_id"], redemption);
    EXPECT_EQ(now["history"][0]["status"], c.recorded);
    EXPECT_EQ(now["history"][0]["error"], c.error ? Json(*c.error) : Json());
    EXPECT_FALSE(state().QUEUE_PROCESSOR_RUNNING);
    // Whether it was played or dropped, the kept return must be gone, or it would act on a later
    // connection.
    EXPECT_FALSE(state().PENDING_SCENE_RETURN->has_value());
  }
  // The last case ends on the scene the streamer chose, which shows that dropping the return left
  // OBS alone.
  EXPECT_EQ(obs.programScene, "Alt");
  // The function refers to locals of this test, while the fixture that stores it lives on through
  // TearDown.
  refusal = nullptr;
}

// Calls that fail must leave the scene, the master and the redemption itself untouched. The id "d"
// is used in each failing call that carries one and then succeeds below, so a failed attempt does
// not count as handled.
TEST_F(DirectSwitch, NothingChangesWithoutAConfigOrATarget) {
  configure({reward("any", std::nullopt, std::nullopt, false), reward("fixed", "T2", std::nullopt, false)});
  setMaster("Main");
  struct Case {
    Json args;
    std::string outcome;  // the reply's JSON
  };
  const std::vector<Case> cases = {
      {{{"redemptionId", "d"}, {"rewardId", "nope"}, {"userInput", "T1"}},
       "\"No scene switch config found for this reward\""},
      {{{"redemptionId", "d"}, {"rewardId", "any"}}, "\"No target scene specified\""},
      {{{"rewardId", "any"}, {"userInput", "T1"}},
       "\"invalid args `redemptionId` for command `process_scene_switch_redemption`: "
       "command process_scene_switch_redemption missing required key redemptionId\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::json::dump(c.args));
    auto reply = call("process_scene_switch_redemption", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.outcome);
  }
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(master(), "Main");

  // A configured scene wins over the input; without one the input is trimmed.
  LogWaiter both("Completed processing: e");
  EXPECT_EQ(
      call("process_scene_switch_redemption", Json{{"redemptionId", "d"}, {"rewardId", "fixed"}, {"userInput", "T1"}})
          .json,
      "\"T2\"");
  EXPECT_EQ(
      call("process_scene_switch_redemption", Json{{"redemptionId", "e"}, {"rewardId", "any"}, {"userInput", "  Alt "}})
          .json,
      "\"Alt\"");
  ASSERT_TRUE(both.wait());
  EXPECT_EQ(shown, (std::vector<std::string>{"T2@0", "Alt@0"}));
}

// The click must take the entry out of the pending list and play it, not add a second one beside
// it. T1 is therefore shown once and nothing is left to approve.
TEST_F(DirectSwitch, ARedemptionWaitingForApprovalIsApprovedByTheClick) {
  setMaster("Main");
  configure({reward("ask", "T1", 5, false)});
  ASSERT_TRUE(redeem("waits", "ask"));
  ASSERT_EQ(status()["pending_approval"].size(), 1u);
  LogWaiter plays("Waiting 5 seconds");
  EXPECT_EQ(call("process_scene_switch_redemption", Json{{"redemptionId", "waits"}, {"rewardId", "ask"}}).json,
            "\"T1\"");
  ASSERT_TRUE(plays.wait());
  EXPECT_TRUE(status()["pending_approval"].empty());
  EXPECT_EQ(shown, std::vector<std::string>{"T1@0"});
}

// ---- against OBS Studio itself --------------------------------------------------------------------

TEST(QueueAgainstObsStudio, AQueuedSwitchShowsAndReturnsAndAMissingSceneIsRecordedAtOnce) {
  testing_support::TempHome home;
  testing_support::ObsStudio studio;
  ASSERT_TRUE(studio.start()) << studio.failure();

  app::Program core;
  const Json config = {{"config", studio.config()}};
  // Right after its server listens OBS may still answer NotReady; each attempt is one awaited
  // connection.
  bool connected = false;
  for (int attempt = 0; attempt < 20 && !connected; ++attempt) {
    connected = testing_support::call(core, "connect_obs", core::json::dump(config)).ok;
    // This sleep needs real time, which is why the test clock is created only after the loop.
    // Twenty attempts with half a second after each failure give OBS about 10 seconds, plus the
    // time the attempts take.
    if (!connected) run(core::sleep(500ms));
  }
  ASSERT_TRUE(connected) << "OBS Studio did not take the connection";

  core::TestClock clock;
  auto& state = core.record<redemptions::RedemptionsState>();
  run([](redemptions::RedemptionsState& state) -> QCoro::Task<> {
    auto pendingCache2 = state.SCENE_SWITCH_CONFIGS.lock();
    auto cache = co_await std::move(pendingCache2);
    *cache = {reward("b", "Corvuline B", 30), reward("gone", "Corvuline Missing", 30)};
  }(state));
  LogCapture logs;
  {
    LogWaiter waiting("Waiting 30 seconds before returning to master");
    ASSERT_TRUE(run(redemptions::process_scene_switch_internal(state, "real1", "b", "viewer", std::nullopt)));
    ASSERT_TRUE(waiting.wait(20s));
  }
  // A failed request becomes an empty string, which matches neither scene name, so it fails the
  // comparison instead of throwing.
  EXPECT_EQ(run(obs::get_current_scene_direct(*core.record<obs::SharedState>().session)).value_or(""), "Corvuline B");
  {
    LogWaiter done("Queue empty, processor stopped");
    clock.advance(30s);
    ASSERT_TRUE(done.wait(20s));
  }
  // No master was set and the reward names no return scene, so "Corvuline A" is the scene OBS
  // showed before the switch.
  EXPECT_EQ(run(obs::get_current_scene_direct(*core.record<obs::SharedState>().session)).value_or(""), "Corvuline A");
  {
    LogWaiter done("Queue empty, processor stopped");
    ASSERT_TRUE(run(redemptions::process_scene_switch_internal(state, "real2", "gone", "viewer", std::nullopt)));
    // No clock advance is needed here: the refused switch must end by itself although its config
    // asks for 30 seconds.
    ASSERT_TRUE(done.wait(20s));
  }
  // Nothing sleeps on the test clock, so the refused switch did not start its 30 seconds.
  EXPECT_EQ(clock.waiting(), 0u);
  // Only the beginning of the message is checked, since the rest is OBS Studio's own wording.
  EXPECT_TRUE(logs.contains("[QueueProcessor] Failed to switch to Corvuline Missing: OBS error (600): "));
  EXPECT_EQ(run(obs::get_current_scene_direct(*core.record<obs::SharedState>().session)).value_or(""), "Corvuline A");
  run(obs::disconnect_obs(core.record<obs::SharedState>()));
}

}  // namespace
