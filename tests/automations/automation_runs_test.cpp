// Running automations and dispatching event hooks against the fake OBS, the fake Hue bridge and the
// fake chat server.
#include <gtest/gtest.h>

#include <fstream>

#include "features/automations/runner.h"
#include "features/automations/store.h"
#include "features/event_hooks/dispatch.h"
#include "features/event_hooks/store.h"
#include "peers/hue/credentials.h"
#include "core/clock.h"
#include "fakes/hue/bridge.h"
#include "features/twitch_chat/state.h"
#include "peers/obs/state.h"
#include "support/chat_capture.h"
#include "support/obs_fixture.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using fakes::ObsReply;
using testing_support::LogCapture;
using testing_support::LogWaiter;
using testing_support::run;

// Fixture that adds a Hue bridge and a chat capture to the OBS fake of ObsTest. Automations and
// hooks are stored through the save commands, then run directly or through a command, and the
// tests compare what the fakes received. OBS stays unconnected until a test calls connected(),
// which some tests leave out on purpose.
class AutomationRuns : public testing_support::ObsTest {
 protected:
  void SetUp() override {
    ObsTest::SetUp();
    fake.scenes = {"A", "B", "C"};
    fake.programScene = "B";
    user = bridge.addUser();
    ASSERT_TRUE(hue::save_credentials(bridge.address(), user));
    ASSERT_TRUE(chat.ready);
  }

  // Saving under an id already in use replaces that automation, which lets loops reuse "a1" with
  // new steps. A failed ASSERT here leaves only this helper, so the test itself goes on.
  void saveAutomation(const std::string& id, Json steps, bool enabled = true, const std::string& name = "Go") {
    auto reply = command("save_automation",
                         Json{{"automation", {{"id", id}, {"enabled", enabled}, {"name", name}, {"steps", steps}}}});
    ASSERT_TRUE(reply.ok) << reply.json;
  }
  void saveHook(Json hook) {
    auto reply = command("save_event_hook", Json{{"hook", hook}});
    ASSERT_TRUE(reply.ok) << reply.json;
  }
  // The id is built from the action, so steps with the same action in one automation share it, as
  // two send_chat steps below do with "s-send_chat".
  static Json step(const std::string& action, Json config = Json::object()) {
    return Json{{"id", "s-" + action}, {"action_type", action}, {"config", config}};
  }
  static Json hook(const std::string& id, const std::string& event, const std::string& action, Json config,
                   Json filter = Json::object(), bool enabled = true) {
    return Json{{"id", id},
                {"enabled", enabled},
                {"name", id},
                {"event_type", event},
                {"event_filter", filter},
                {"action_type", action},
                {"action_config", config}};
  }

  static std::string outcome(const core::Result<>& result) { return result ? "ok" : result.error().text; }
  automations::Outlets outlets() {
    return automations::outlets_of(core.record<obs::SharedState>(), core.record<twitch_chat::SharedState>());
  }
  // Returns once the steps are done. A revert with a duration above zero is not waited for: it
  // still sleeps on the clock and fires when the test advances it.
  std::string runAutomation(const std::string& id) {
    return outcome(
        run(automations::run_automation(id, core.record<obs::SharedState>(), core.record<twitch_chat::SharedState>())));
  }

  // One line per request in order of arrival: the type alone, as in "ToggleRecord", or the type, a
  // space and its data as JSON.
  std::vector<std::string> obsSeen() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests) out.push_back(r.type + (r.data ? " " + core::json::dump(*r.data) : ""));
    return out;
  }
  std::vector<std::string> hueSeen() const {
    std::vector<std::string> out;
    const std::string prefix = "/api/" + user;
    for (const auto& r : bridge.requests()) {
      // rfind with position 0 can match only at the start, so this is a prefix test: for user
      // "abc", "/api/abc/lights/1" becomes "/lights/1", and other targets stay whole.
      auto target = r.target.rfind(prefix, 0) == 0 ? r.target.substr(prefix.size()) : r.target;
      out.push_back(r.method + " " + target + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }

  fakes::HueBridgeFake bridge;
  std::string user;
  testing_support::ChatCapture chat{core};
};

// ---- the runner ------------------------------------------------------------------------------

TEST_F(AutomationRuns, ObsStepsRunInOrderAndTheTimedSceneComesBack) {
  connected();
  core::TestClock clock;
  // OBS refusing a request is not the step's failure: only a request that gets no answer is.
  fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
    if (type == "ToggleRecord") return ObsReply::failure(501, "Output is busy");
    return std::nullopt;
  };
  // The refused ToggleRecord sits between the two other steps, so the ToggleStream that
  // toggle_divede sends proves the run went on.
  saveAutomation("a1", Json::array({step("switch_scene", {{"scene_name", "C"}, {"duration_seconds", 1}}),
                                    step("toggle_recording"), step("toggle_divede")}));
  LogCapture logs;
  EXPECT_EQ(runAutomation("a1"), "ok");
  // The scene on air is read before the switch, because afterwards B could no longer be learned.
  // The return itself is still waiting for its second to pass.
  EXPECT_EQ(obsSeen(),
            (std::vector<std::string>{"GetCurrentProgramScene", R"(SetCurrentProgramScene {"sceneName":"C"})",
                                      "ToggleRecord", "ToggleStream"}));
  for (const char* line :
       {"🤖 [Automations] Running automation 'Go' (3 steps)", "[Automations] Step 1: executing SwitchScene",
        "[Automations] Step 3: executing ToggleDivede", "[Automations] Toggled recording",
        "[Automations] Toggled stream", "✅ [Automations] Automation 'Go' completed"})
    EXPECT_TRUE(logs.contains(line)) << line;

  clock.advance(1s);
  // The return runs apart from the finished run, so the test waits for a fifth request instead of
  // expecting it at once.
  ASSERT_TRUE(run(fake.until([&] { return fake.requests.size() == 5; })));
  EXPECT_EQ(obsSeen().back(), R"(SetCurrentProgramScene {"sceneName":"B"})");
}

TEST_F(AutomationRuns, AFailingStepEndsTheRunButEarlierRevertsStillFire) {
  connected();
  core::TestClock clock;
  // Step 1 succeeds and schedules its revert, step 2 has no light id and ends the run with its
  // error, and step 3 would show up as an OBS request if it were still reached.
  saveAutomation("a1",
                 Json::array({step("toggle_light", {{"light_id", "1"}, {"enabled", false}, {"duration_seconds", 1}}),
                              step("set_light_color"), step("save_replay_buffer")}));
  EXPECT_EQ(runAutomation("a1"), "No light ID configured");
  EXPECT_TRUE(fake.requests.empty());
  // There is no GET: the revert of an on/off step is the opposite of what was set, so the light
  // need not be read first.
  EXPECT_EQ(hueSeen(), (std::vector<std::string>{R"(PUT /lights/1/state {"on":false})"}));

  LogWaiter reverted("Reverted light 1 to on");
  clock.advance(1s);
  ASSERT_TRUE(reverted.wait());
  EXPECT_EQ(hueSeen().back(), R"(PUT /lights/1/state {"on":true})");
}

// A timed colour or brightness step reads the light before changing it and puts that state back.
// Values pass through whole degrees and percent, so the hue is not returned exactly: 8417 × 360 /
// 65535 rounds to 46, and 46 × 65535 / 360 to 8374. Saturation 140 of 254 becomes 55 percent, and
// 55 percent of 254 rounds to 140 again. The first colour step names no hue, so it sets 0 at full
// saturation.
TEST_F(AutomationRuns, TimedLightStepsPutBackWhatTheLightReported) {
  // Light 1 reports hue 8417 and saturation 140 (46 degrees, 55 percent) and full brightness.
  struct Case {
    Json step;
    std::vector<std::string> now;
    std::string revertLog;
    std::string reverted;
  } cases[] = {
      {step("set_light_color", {{"light_id", "1"}, {"duration_seconds", 1}}),
       {"GET /lights/1", R"(PUT /lights/1/state {"hue":0,"on":true,"sat":254})"},
       "Reverted light 1 color",
       R"(PUT /lights/1/state {"hue":8374,"on":true,"sat":140})"},
      {step("set_light_brightness", {{"light_id", "1"}, {"brightness", 10}, {"duration_seconds", 1}}),
       {"GET /lights/1", R"(PUT /lights/1/state {"bri":26,"on":true})"},
       "Reverted light 1 brightness to 100%",
       R"(PUT /lights/1/state {"bri":254,"on":true})"},
  };
  connected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.dump());
    core::TestClock clock;
    bridge.clearRequests();
    saveAutomation("a1", Json::array({c.step}));
    EXPECT_EQ(runAutomation("a1"), "ok");
    EXPECT_EQ(hueSeen(), c.now);
    LogWaiter reverted(c.revertLog);
    clock.advance(1s);
    ASSERT_TRUE(reverted.wait());
    EXPECT_EQ(hueSeen().back(), c.reverted);
  }

  // A light that cannot be read still gets its colour, and nothing follows.
  core::TestClock clock;
  bridge.clearRequests();
  // The status is 200 but the body does not parse, so the step has no earlier colour to go back
  // to.
  bridge.answer("GET", "/api/" + user + "/lights/1", 200, "not json");
  saveAutomation("a1",
                 Json::array({step("set_light_color", {{"light_id", "1"}, {"hue", 120}, {"duration_seconds", 1}})}));
  EXPECT_EQ(runAutomation("a1"), "ok");
  // A hue of 120 degrees is 120 × 65535 / 360 = 21845 on the bridge's scale.
  EXPECT_EQ(hueSeen(),
            (std::vector<std::string>{"GET /lights/1", R"(PUT /lights/1/state {"hue":21845,"on":true,"sat":254})"}));
  // No sleeper on the clock means that no revert was scheduled, although the step had a duration.
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(AutomationRuns, MissingValuesFailBeforeAnythingIsSent) {
  // Where both names are missing, toggle_source reports the scene first. The first case also has a
  // duration, so reading the scene on air before checking the name would show up as a request.
  const std::pair<Json, std::string> cases[] = {
      {step("switch_scene", {{"duration_seconds", 5}}), "No scene name configured"},
      {step("toggle_source", Json::object()), "No scene name configured"},
      {step("toggle_source", {{"scene_name", "B"}}), "No source name configured"},
      {step("toggle_filter", {{"filter_name", "Blur"}}), "No source name configured"},
      {step("toggle_filter", {{"source_name", "Cam"}}), "No filter name configured"},
      {step("toggle_mute", Json::object()), "No input name configured"},
      {step("toggle_light", Json::object()), "No light ID configured"},
      {step("set_light_brightness", {{"brightness", 5}}), "No light ID configured"},
  };
  // With OBS connected, the expected errors come from the missing values and not from the
  // connection.
  connected();
  for (const auto& [s, error] : cases) {
    saveAutomation("a1", Json::array({s}));
    EXPECT_EQ(runAutomation("a1"), error) << s.dump();
  }
  EXPECT_TRUE(fake.requests.empty());
  EXPECT_TRUE(bridge.requests().empty());
}

TEST_F(AutomationRuns, OnlyAnEnabledAutomationRunsAndTheCommandAnswersNull) {
  // The disabled entry comes first under this id, so the lookup has to pass over it and go on to
  // the enabled one added below.
  saveAutomation("twice", Json::array({step("send_chat", {{"chat_message", "first"}})}), false);
  saveAutomation("off", Json::array(), false);
  // A second automation with the same id is appended only by hand; the file holds it.
  auto config = automations::load_automations();
  ASSERT_TRUE(config);
  config->automations.push_back(automations::Automation{.id = "twice", .enabled = true, .name = "Second", .steps = {}});
  config->automations.back().steps.push_back(
      automations::AutomationStep{.id = "s",
                                  .action_type = automations::StepActionType::SendChat,
                                  .config = {.chat_message = std::string("second")}});
  // Written straight to disk, because the save command would replace the first entry rather than
  // add a second.
  ASSERT_TRUE(automations::save_automations_to_disk(*config));

  for (const char* id : {"off", "nope", "Twice"})
    EXPECT_EQ(command("run_automation", Json{{"automationId", id}}).json,
              error(fmt::format("Automation '{}' not found or disabled", id)));
  EXPECT_EQ(command("run_automation", Json{{"automationId", "twice"}}).json, "null");
  EXPECT_EQ(chat.lines(1), (std::vector<std::string>{"second"}));
}

TEST_F(AutomationRuns, ChatMuteAndWaitSteps) {
  connected();
  core::TestClock clock;
  // With a duration of 0 the unmute needs no advance of the clock and may come before the run
  // returns, so the waiter must exist beforehand.
  LogWaiter unmuted("Reverted mute for 'Mic'");
  // The first send_chat has no message: it is passed over without an error, and "Hello chat" is
  // the one line that reaches the chat.
  saveAutomation("a1", Json::array({step("send_chat"), step("send_chat", {{"chat_message", "Hello chat"}}),
                                    step("toggle_mute", {{"input_name", "Mic"}, {"duration_seconds", 0}}),
                                    step("wait", {{"wait_ms", 0}})}));
  LogCapture logs;
  EXPECT_EQ(runAutomation("a1"), "ok");
  EXPECT_EQ(chat.lines(1), (std::vector<std::string>{"Hello chat"}));
  EXPECT_TRUE(logs.contains("[Automations] Sending chat: Hello chat"));
  EXPECT_TRUE(logs.contains("[Automations] Toggled mute for Mic"));
  EXPECT_TRUE(logs.contains("[Automations] Waiting 0ms"));
  ASSERT_TRUE(unmuted.wait());
  // The request is a toggle, so the revert is the same request sent a second time.
  EXPECT_EQ(obsSeen(), (std::vector<std::string>{R"(ToggleInputMute {"inputName":"Mic"})",
                                                 R"(ToggleInputMute {"inputName":"Mic"})"}));

  // A delay and a default wait sleep on the clock: the run finishes only once time has moved on.
  saveAutomation(
      "a2",
      Json::array(
          {Json{{"id", "d"}, {"action_type", "send_chat"}, {"delay_ms", 250}, {"config", {{"chat_message", "late"}}}},
           step("wait"), step("send_chat", {{"chat_message", "later"}})}));
  LogWaiter delayed("[Automations] Step 1: waiting 250ms");
  LogWaiter waiting("[Automations] Waiting 1000ms");
  bool finished = false;
  // Spawned, because run() would wait for a task that needs this test to move the clock. The flag
  // and the outlets are parameters and not captures: the lambda object is gone at the end of this
  // statement, while parameters live on in the coroutine.
  core::spawn(
      [](bool& finished, automations::Outlets outlets) -> QCoro::Task<> {
        auto pendingRunAutomation = automations::run_automation_on(outlets, "a2");
        co_await std::move(pendingRunAutomation);
        finished = true;
      }(finished, outlets()),
      "test run");
  ASSERT_TRUE(delayed.wait());
  clock.advance(250ms);
  EXPECT_EQ(chat.lines(2).back(), "late");
  ASSERT_TRUE(waiting.wait());
  // A wait without wait_ms lasts 1000 ms: after 999 the run is still pending, and the last
  // millisecond lets it go on.
  clock.advance(999ms);
  EXPECT_FALSE(finished);
  clock.advance(1ms);
  EXPECT_TRUE(testing_support::waitUntil([&] { return finished; }));
  EXPECT_EQ(chat.lines(3).back(), "later");
}

TEST_F(AutomationRuns, WithoutOBSTheFirstObsStepFails) {
  // The chat step needs no OBS and still runs, so the missing connection matters when an OBS step
  // is reached and not at the start of the run.
  saveAutomation("a1", Json::array({step("send_chat", {{"chat_message", "hi"}}), step("save_replay_buffer")}));
  EXPECT_EQ(runAutomation("a1"), "OBS is not connected");
  EXPECT_EQ(chat.lines(1).size(), 1u);
}

// ---- event hooks -----------------------------------------------------------------------------

TEST(EventHookMatching, FiltersOnTypeCountsAndReward) {
  using event_hooks::EventData;
  using event_hooks::EventType;
  const EventData raid5{.event_type = EventType::Raid, .user_name = "Raider", .viewers = 5};
  const EventData redeemed{.event_type = EventType::Redemption, .user_name = "Viewer", .reward_id = "r-1"};
  // Differs from redeemed in the case of the reward id alone, so a filter on "r-1" must turn it
  // down.
  const EventData redeemedOther{.event_type = EventType::Redemption, .user_name = "Viewer", .reward_id = "R-1"};
  auto hookOf = [](EventType type, event_hooks::EventFilter filter, bool enabled = true) {
    return event_hooks::EventHook{.id = "h", .enabled = enabled, .event_type = type, .event_filter = filter};
  };
  // The minimum is inclusive: 5 viewers pass min_viewers 5 and fail 6. A filter on something the
  // event does not carry, such as min_bits or reward_id on a raid, rejects it, while an empty
  // filter leaves the type and the enabled flag to decide. The event member refers to the locals
  // above, which outlive the table.
  const struct {
    event_hooks::EventHook hook;
    const EventData& event;
    bool runs;
  } cases[] = {
      {hookOf(EventType::Raid, {.min_viewers = 5}), raid5, true},
      {hookOf(EventType::Raid, {.min_viewers = 6}), raid5, false},
      {hookOf(EventType::Raid, {}), raid5, true},
      {hookOf(EventType::Raid, {}, false), raid5, false},
      {hookOf(EventType::Raid, {.min_bits = 1}), raid5, false},
      {hookOf(EventType::Raid, {.reward_id = "r-1"}), raid5, false},
      {hookOf(EventType::Redemption, {}), raid5, false},
      {hookOf(EventType::Redemption, {.min_viewers = 1}), redeemed, false},
      {hookOf(EventType::Redemption, {}), redeemed, true},
      {hookOf(EventType::Redemption, {.reward_id = "r-1"}), redeemed, true},
      {hookOf(EventType::Redemption, {.reward_id = "r-1"}), redeemedOther, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(event_hooks::matches(c.hook, c.event), c.runs)
        << core::json::dump(core::json::write(c.hook)) << " for " << c.event.user_name;
}

TEST_F(AutomationRuns, ARaidRunsEveryMatchingHookInOrderPastAFailure) {
  connected();
  fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
    if (type == "TriggerMediaInputAction") return ObsReply::failure(600, "No source was found by the name of `Horn`.");
    return std::nullopt;
  };
  // A toggle_source without names fails its own check. Being saved first, it shows that the hooks
  // after it still run.
  saveHook(hook("broken", "raid", "toggle_source", Json::object()));
  saveHook(hook("too small", "raid", "send_chat", {{"chat_message", "never"}}, {{"min_viewers", 6}}));
  saveHook(
      hook("thanks", "raid", "send_chat", {{"chat_message", "Welcome {user}! Thanks {user}"}}, {{"min_viewers", 5}}));
  saveHook(hook("sound", "raid", "play_sound", {{"source_name", "Horn"}}));
  using event_hooks::EventData;
  using event_hooks::EventType;
  LogCapture logs;
  run(event_hooks::trigger_event_hooks(outlets(),
                                       EventData{.event_type = EventType::Raid, .user_name = "Raider", .viewers = 5}));
  EXPECT_EQ(chat.lines(1), (std::vector<std::string>{"Welcome Raider! Thanks Raider"}));
  EXPECT_TRUE(logs.contains("[EventHooks] Failed to execute action for hook 'broken': No source name configured"));
  EXPECT_TRUE(logs.contains("🔗 [EventHooks] Triggering hook 'thanks' for raid event from Raider"));
  EXPECT_FALSE(logs.contains("'too small'"));
  // OBS not knowing the input (600) is no failure of the hook.
  EXPECT_EQ(
      obsSeen(),
      (std::vector<std::string>{
          R"(TriggerMediaInputAction {"inputName":"Horn","mediaAction":"OBS_WEBSOCKET_MEDIA_INPUT_ACTION_RESTART"})"}));
  EXPECT_FALSE(logs.contains("for hook 'sound'"));

  // A redemption reaches only redemption hooks, filtered by reward.
  saveHook(hook("any reward", "redemption", "send_chat", {{"chat_message", "any {user}"}}));
  saveHook(hook("one reward", "redemption", "send_chat", {{"chat_message", "one"}}, {{"reward_id", "r-1"}}));
  // Reward r-2 matches just the hook without a filter; r-1 then matches both, in the order they
  // were saved. With the raid's greeting that makes four lines, and the raid hooks stay silent.
  run(event_hooks::trigger_event_hooks(
      outlets(),
      EventData{.event_type = EventType::Redemption, .user_name = "Viewer", .reward_id = "r-2", .message = "typed"}));
  run(event_hooks::trigger_event_hooks(
      outlets(), EventData{.event_type = EventType::Redemption, .user_name = "Viewer", .reward_id = "r-1"}));
  EXPECT_EQ(chat.lines(4),
            (std::vector<std::string>{"Welcome Raider! Thanks Raider", "any Viewer", "any Viewer", "one"}));
}

TEST_F(AutomationRuns, AnUnreadableHooksFileIsLoggedByTheCaller) {
  { std::ofstream(event_hooks::get_config_path()) << "{ not json"; }
  {
    LogWaiter failed("[EventSub] Failed to trigger event hooks for raid: Failed to parse event hooks");
    run(event_hooks::fire_for_raid(outlets(), "Raider", 3));
    EXPECT_TRUE(failed.wait());
  }
  {
    LogWaiter failed("[EventSub] Failed to trigger event hooks for redemption: Failed to parse event hooks");
    run(event_hooks::fire_for_unclaimed_redemption(outlets(), "Viewer", "r-1", std::nullopt));
    EXPECT_TRUE(failed.wait());
  }
  // The command hands the failure back in its reply instead. The reply is a JSON string, hence the
  // opening quote, and just its start is compared, since more text may follow.
  EXPECT_EQ(command("test_event_hook", Json{{"hookId", "h"}}).json.rfind(R"("Failed to parse event hooks)", 0), 0u);
}

TEST_F(AutomationRuns, TestingAHookRunsItsActionAsTestUser) {
  EXPECT_EQ(command("test_event_hook", Json{{"hookId", "h"}}).json, error("Hook not found"));
  saveAutomation("auto", Json::array({step("send_chat", {{"chat_message", "from the automation"}})}));
  // Testing ignores both the enabled flag and the event type: this disabled follow hook still
  // sends its message.
  saveHook(hook("off", "follow", "send_chat", {{"chat_message", "Hi {user}, {user}"}}, Json::object(), false));
  // Unlike an automation step, a hook that switches scenes without a scene name succeeds, here
  // even without OBS.
  saveHook(hook("no scene", "raid", "switch_scene", Json::object()));
  saveHook(hook("runs", "raid", "run_automation", {{"automation_id", "auto"}}));
  saveHook(hook("gone", "raid", "run_automation", {{"automation_id", "gone"}}));
  saveHook(hook("no id", "raid", "run_automation", Json::object()));
  saveHook(hook("no media", "raid", "play_sound", Json::object()));
  saveHook(hook("sound", "raid", "play_sound", {{"source_name", "Horn"}}));
  // error() only shapes the expected reply as text, so the success messages go through it too. OBS
  // is not connected in this test: "no media" fails earlier on its missing name, while "sound"
  // gets as far as the connection.
  const std::pair<const char*, std::string> cases[] = {
      {"off", error("Hook 'off' executed successfully")},
      {"no scene", error("Hook 'no scene' executed successfully")},
      {"runs", error("Hook 'runs' executed successfully")},
      {"gone", error("Automation 'gone' not found or disabled")},
      {"no id", error("No automation ID configured")},
      {"no media", error("No media source name configured")},
      {"sound", error("OBS is not connected")},
      {"Off", error("Hook not found")},
  };
  for (const auto& [id, expected] : cases)
    EXPECT_EQ(command("test_event_hook", Json{{"hookId", id}}).json, expected) << id;
  EXPECT_EQ(chat.lines(2), (std::vector<std::string>{"Hi TestUser, TestUser", "from the automation"}));
}

// A hook checks a source toggle's source before its scene, with its own text for the scene, unlike
// an automation step.
TEST_F(AutomationRuns, AHookMissingANameFailsWithItsOwnTextBeforeAnythingIsSent) {
  connected();
  const std::pair<Json, std::string> cases[] = {
      {hook("h", "raid", "toggle_source", Json::object()), "No source name configured"},
      {hook("h", "raid", "toggle_source", {{"source_name", "Cam"}}), "No scene name configured for source toggle"},
      {hook("h", "raid", "toggle_source", {{"scene_name", "B"}}), "No source name configured"},
      {hook("h", "raid", "toggle_filter", {{"filter_name", "Blur"}}), "No source name configured"},
      {hook("h", "raid", "toggle_filter", {{"source_name", "Cam"}}), "No filter name configured"},
  };
  for (const auto& [h, expected] : cases) {
    saveHook(h);
    EXPECT_EQ(command("test_event_hook", Json{{"hookId", "h"}}).json, error(expected)) << h.dump();
  }
  EXPECT_TRUE(fake.requests.empty());
}

TEST_F(AutomationRuns, AHookSceneSwitchReturnsOnlyToASceneItCouldRead) {
  connected();
  core::TestClock clock;
  saveHook(hook("go", "raid", "switch_scene", {{"scene_name", "C"}, {"duration_seconds", 10}}));
  EXPECT_EQ(outcome(run(event_hooks::trigger_event_hooks(outlets(), {.event_type = event_hooks::EventType::Raid}))),
            "ok");
  EXPECT_EQ(obsSeen(),
            (std::vector<std::string>{"GetCurrentProgramScene", R"(SetCurrentProgramScene {"sceneName":"C"})"}));
  clock.advance(10s);
  // The first two requests belong to the switch, so the third is the return, sent once the 10
  // seconds are over.
  ASSERT_TRUE(run(fake.until([&] { return fake.requests.size() == 3; })));
  EXPECT_EQ(fake.programScene, "B");

  // Unlike an automation's switch, a failed read still switches, with no return.
  fake.requests.clear();
  fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
    if (type == "GetCurrentProgramScene") return ObsReply::failure(207, "OBS is not ready");
    return std::nullopt;
  };
  // The hook is still saved and runs a second time; the refused read leaves it without a scene to
  // return to.
  EXPECT_EQ(outcome(run(event_hooks::trigger_event_hooks(outlets(), {.event_type = event_hooks::EventType::Raid}))),
            "ok");
  EXPECT_EQ(obsSeen(),
            (std::vector<std::string>{"GetCurrentProgramScene", R"(SetCurrentProgramScene {"sceneName":"C"})"}));
  EXPECT_EQ(clock.waiting(), 0u);
}

}  // namespace
