// What EventSub frames make the system do: the strict decoders, the claim order of a redemption
// (light scene, OBS scene switch, chess, word game, else the event hooks), the timed returns, the
// shared record of acted-on redemptions, and incoming raids in the raid history. Frames go
// straight to the router; the Hue bridge and OBS are the fakes, every wait is on the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "peers/twitch/eventsub/records.h"
#include "features/eventsub/router.h"
#include "peers/hue/credentials.h"
#include "features/obs/connection.h"
#include "features/raid/history.h"
#include "features/redemptions/acted_on.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/logging.h"
#include "core/stamps.h"
#include "fakes/hue/bridge.h"
#include "fakes/obs/server.h"
#include "features/eventsub/state.h"
#include "features/redemptions/state.h"
#include "peers/obs/state.h"
#include "support/obs_fixture.h"
#include "support/support.h"

namespace {

using core::json::Json;
using fakes::ObsReply;
using testing_support::LogCapture;
using testing_support::run;
using namespace std::chrono_literals;

// Each frame has a message id of its own unless one is given.
std::string frame(const std::string& type, std::optional<std::string> subscription, Json payload,
                  std::string messageId = "") {
  // The counter lasts for the whole process, so generated ids go m-1, m-2 and so on across tests
  // and do not start again with a new fixture.
  static int next = 0;
  if (messageId.empty()) messageId = "m-" + std::to_string(++next);
  Json metadata = {{"message_id", messageId}, {"message_type", type}, {"message_timestamp", "2026-12-15T12:00:00Z"}};
  // Without a subscription the key is left out altogether. A key that is present but null is a
  // separate case, which the decoder table writes out as raw text.
  if (subscription) metadata["subscription_type"] = *subscription;
  return core::json::dump(Json{{"metadata", metadata}, {"payload", std::move(payload)}});
}

// Without input the user_input key is missing, while an empty text is sent as an empty text; the
// decoder has to tell the two apart. Redemptions are claimed by id, so a test that wants several
// of them acted on must give each its own id.
Json redemptionEvent(const std::string& rewardId, std::optional<std::string> input, const std::string& id = "red-1") {
  Json event = {{"id", id},
                {"broadcaster_user_id", "41245072"},
                {"user_name", "Viewer"},
                {"reward", {{"id", rewardId}, {"title", "Reward " + rewardId}}}};
  if (input) event["user_input"] = *input;
  return event;
}

// The redemption id is the caller's, but the message id is new on each call. Calling this twice
// with the same id therefore gives the same redemption delivered in two different messages.
std::string redemptionFrame(const std::string& rewardId, std::optional<std::string> input = std::nullopt,
                            const std::string& id = "red-1") {
  return frame("notification", std::string(eventsub::kRedemptionSubscription),
               Json{{"event", redemptionEvent(rewardId, std::move(input), id)}});
}

// Keeps the key in the object with a null value, where leaving the optional out would drop the
// field from the config.
template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Works on its own copy, so a well-formed event can be spoiled in one field inside a table row
// without touching the source. An existing key is replaced and a new one is added.
Json with(Json object, const std::string& key, Json value) {
  object[key] = std::move(value);
  return object;
}

// The user id is derived from the name, so Raider becomes id-Raider, which lets the history test
// tell the stored id from the stored name.
Json raidEvent(const std::string& from, std::uint32_t viewers) {
  return Json{{"from_broadcaster_user_id", "id-" + from},
              {"from_broadcaster_user_name", from},
              {"from_broadcaster_user_login", from},
              {"to_broadcaster_user_id", "41245072"},
              {"viewers", viewers}};
}

// Sends each text through the whole handler, not just a decoder, so the table also fixes which
// stage reports an error: the frame, the missing event, or the redemption or raid record. Unknown
// keys pass even when repeated, whereas a known key may appear only once. Viewers must be an
// integer from 0 to 4294967295, so 12.0 is refused for its type and 4294967296 for its value.
TEST(EventSubFrames, DecodeStrictly) {
  const std::string redemption(eventsub::kRedemptionSubscription);
  struct Case {
    const char* name;
    std::string text;
    std::string outcome;  // "ok", or the start of the error text
  } cases[] = {
      {"keepalive", frame("session_keepalive", std::nullopt, Json::object()), "ok"},
      {"no subscription type", frame("notification", std::nullopt, Json::object()), "ok"},
      {"null subscription type",
       R"({"metadata":{"message_type":"notification","subscription_type":null},"payload":{}})", "ok"},
      {"other subscription type", frame("notification", std::string("channel.follow"), Json::object()), "ok"},
      {"extra keys everywhere",
       R"({"x":1,"metadata":{"message_type":"session_keepalive","y":[1]},"payload":{"session":{"z":null}}})", "ok"},
      {"repeated unknown key", R"({"metadata":{"message_type":"revocation","q":1,"q":2},"payload":{}})", "ok"},
      {"not JSON", "{", "Failed to parse message: "},
      {"text after the object", R"({"metadata":{"message_type":"x"},"payload":{}} 1)", "Failed to parse message: "},
      {"no payload", R"({"metadata":{"message_type":"x"}})", "Failed to parse message: missing field `payload`"},
      {"repeated message type", R"({"metadata":{"message_type":"a","message_type":"b"},"payload":{}})",
       "Failed to parse message: duplicate field `message_type`"},
      {"null payload of a redemption", frame("notification", redemption, nullptr), "No event in payload"},
      {"raid without event", frame("notification", std::string("channel.raid"), Json::object()),
       "No event in raid payload"},
      {"redemption without broadcaster",
       frame("notification", redemption,
             Json{{"event",
                   [] {
                     // erase changes the object in place and does not return it, hence the small
                     // lambda around it.
                     auto e = redemptionEvent("r", std::nullopt);
                     e.erase("broadcaster_user_id");
                     return e;
                   }()}}),
       "Failed to parse redemption: missing field `broadcaster_user_id`"},
      {"numeric input",
       frame("notification", redemption, Json{{"event", with(redemptionEvent("r", std::nullopt), "user_input", 5)}}),
       "Failed to parse redemption: invalid type"},
      {"repeated key in the event",
       R"({"metadata":{"message_type":"notification","subscription_type":"channel.raid"},"payload":{"event":{"from_broadcaster_user_id":"1","from_broadcaster_user_name":"a","from_broadcaster_user_login":"a","to_broadcaster_user_id":"2","viewers":1,"viewers":2}}})",
       "Failed to parse raid event: duplicate field `viewers`"},
      {"no viewers", frame("notification", std::string("channel.raid"), Json{{"event", raidEvent("a", 0)}}), "ok"},
      {"negative viewers",
       frame("notification", std::string("channel.raid"), Json{{"event", with(raidEvent("a", 0), "viewers", -1)}}),
       "Failed to parse raid event: invalid value"},
      {"fractional viewers",
       R"({"metadata":{"message_type":"notification","subscription_type":"channel.raid"},"payload":{"event":{"from_broadcaster_user_id":"1","from_broadcaster_user_name":"a","from_broadcaster_user_login":"a","to_broadcaster_user_id":"2","viewers":12.0}}})",
       "Failed to parse raid event: invalid type"},
      {"viewers above 32 bits",
       R"({"metadata":{"message_type":"notification","subscription_type":"channel.raid"},"payload":{"event":{"from_broadcaster_user_id":"1","from_broadcaster_user_name":"a","from_broadcaster_user_login":"a","to_broadcaster_user_id":"2","viewers":4294967296}}})",
       "Failed to parse raid event: invalid value"},
  };
  // Declared before the core so that it is in place when the core is built and is destroyed after
  // it.
  testing_support::TempHome home;
  app::Program core;
  // No reward is configured in this core, so the rows test decoding without any light or scene
  // acting.
  eventsub::Context context{core.record<eventsub::State>(), core.record<redemptions::RedemptionsState>()};
  for (const auto& c : cases) {
    auto outcome = run(eventsub::handle_eventsub_message(context, c.text));
    // The error is cut to the length of the expected text, so "Failed to parse message: " matches
    // whatever detail the parser adds after it. An unexpected error on an "ok" row is cut to two
    // letters, so the failure output shows only its beginning.
    EXPECT_EQ(outcome ? "ok" : outcome.error().text.substr(0, c.outcome.size()), c.outcome) << c.name;
  }

  // The viewer's input: absent and null are none, an empty text stays empty.
  auto input = [](Json event) -> std::optional<std::string> {
    // Goes straight to the decoders, because the handler's result does not reveal the input. A
    // failed decode gives "?", which none of the expected values equals, so it cannot pass for a
    // redemption without input.
    auto frameText = frame("notification", std::string(eventsub::kRedemptionSubscription), Json{{"event", event}});
    auto decoded = eventsub::decode_redemption(*eventsub::decode_frame(frameText));
    EXPECT_TRUE(decoded) << frameText;
    return decoded ? decoded->user_input : std::optional<std::string>("?");
  };
  EXPECT_EQ(input(redemptionEvent("r", std::nullopt)), std::nullopt);
  EXPECT_EQ(input(with(redemptionEvent("r", std::nullopt), "user_input", nullptr)), std::nullopt);
  EXPECT_EQ(input(redemptionEvent("r", "")), std::optional<std::string>(""));
  // A session object with nothing in it is not accepted as a welcome, although the frame around it
  // decodes.
  auto welcome = eventsub::decode_welcome(
      *eventsub::decode_frame(frame("session_welcome", std::nullopt, Json{{"session", Json::object()}})));
  EXPECT_FALSE(welcome);
}

// A core whose light and scene-switch rewards, chess and word-game rewards are configured, with a
// Hue bridge saved in "hue_config.json" and OBS showing "Main".
class EventSubRouting : public ::testing::Test {
 protected:
  // The bridge and OBS are set up before the rewards that use them, and rewards and settings are
  // saved through the core's named calls. A failed ASSERT here ends the set-up, and the test body
  // is then not run.
  void SetUp() override {
    user = bridge.addUser();
    ASSERT_TRUE(hue::save_credentials(bridge.address(), user));
    Json scenes = Json::object();
    // The bridge scenes L1, L2 and back are named by the light rewards below. The scene "typed" is
    // named by none of them and can only be reached through a viewer's text; it merely shares its
    // name with a reward.
    for (const char* id : {"L1", "L2", "typed", "back"})
      scenes[id] = Json{{"name", id}, {"group", "1"}, {"lights", {"1"}}, {"lightstates", Json::object()}};
    bridge.setResources("scenes", scenes);

    obs.scenes = {"Main", "BRB", "Cam", "Back"};
    obs.programScene = "Main";
    // Notes each requested scene in order of arrival. Returns of timed switches come through here
    // too, so a test has to account for them as well as for the first switch.
    obs.handler = [this](const std::string& type, const Json& data) -> std::optional<ObsReply> {
      if (type == "SetCurrentProgramScene") shown.push_back(data.value("sceneName", std::string()));
      return std::nullopt;
    };
    ASSERT_TRUE(call("connect_obs", Json{{"config", obs.config()}}).ok);

    // Each light reward names group 1, which appears as "@1" in the recalls and sets it apart from
    // the "@0" of a scene the viewer typed.
    auto light = [](const char* id, std::optional<std::string> scene, std::optional<std::uint32_t> seconds,
                    std::optional<std::string> back) {
      return Json{{"reward_id", id},
                  {"reward_title", id},
                  {"hue_scene_id", orNull(scene)},
                  {"hue_group_id", "1"},
                  {"auto_fulfill", false},
                  {"duration_seconds", orNull(seconds)},
                  {"return_scene_id", orNull(back)}};
    };
    // The return scene is null for each switch, so a timed one has to go back to whatever was on
    // air before it, which the timed test expects to be Main.
    auto scene = [](const char* id, std::optional<std::string> target, std::optional<std::uint32_t> seconds) {
      return Json{{"reward_id", id},
                  {"reward_title", id},
                  {"target_scene", orNull(target)},
                  {"auto_fulfill", true},
                  {"duration_seconds", orNull(seconds)},
                  {"return_scene", nullptr}};
    };
    // "both" is registered here and again as a scene switch, which makes the claim order visible.
    // "timed" shows L2 for 20 seconds and then back, and "typed" has no scene of its own, so it
    // depends on the viewer's input.
    for (const Json& config : {light("both", "L1", std::nullopt, std::nullopt), light("timed", "L2", 20, "back"),
                               light("typed", std::nullopt, std::nullopt, std::nullopt)})
      ASSERT_TRUE(call("register_smart_home_reward", Json{{"config", config}}).ok);
    // "cam" lasts 30 seconds, and "named" takes its target from the viewer's input.
    for (const Json& config :
         {scene("both", "BRB", std::nullopt), scene("cam", "Cam", 30), scene("named", std::nullopt, std::nullopt)})
      ASSERT_TRUE(call("register_scene_switch_reward", Json{{"config", config}}).ok);

    // The settings are read, changed and saved as a whole, so fields the test does not name keep
    // their values. Undo and flip share one reward id on purpose: only the first of the two may
    // claim it.
    Json chess = Json::parse(call("get_chess_settings").json);
    chess["undo_move_enabled"] = true;
    chess["undo_move_reward_id"] = "chess";
    chess["flip_board_enabled"] = true;
    chess["flip_board_reward_id"] = "chess";
    ASSERT_TRUE(call("save_chess_settings", Json{{"settings", chess}}).ok);
    Json wordle = Json::parse(call("get_wordle_settings").json);
    wordle["reveal_letter_enabled"] = true;
    wordle["reveal_letter_reward_id"] = "word";
    ASSERT_TRUE(call("save_wordle_settings", Json{{"settings", wordle}}).ok);
    // Lets this logger's debug lines through as well, since the tests recognise the claimant by
    // its log text. TearDown sets the level back to info.
    core::log("eventsub")->set_level(spdlog::level::debug);
  }
  // Runs before the members are destroyed, so OBS is disconnected while its fake still exists.
  void TearDown() override {
    core::log("eventsub")->set_level(spdlog::level::info);
    run(obs::disconnect_obs(core.record<obs::SharedState>()));
  }

  app::Reply call(const std::string& name, const Json& args = Json::object()) {
    return testing_support::call(core, name, core::json::dump(args));
  }
  // Built anew for each frame, but from the core's own records, so a redemption claimed by one
  // frame is known to the next.
  eventsub::Context context() { return {core.record<eventsub::State>(), core.record<redemptions::RedemptionsState>()}; }
  core::Result<> handle(const std::string& text) { return run(eventsub::handle_eventsub_message(context(), text)); }
  // The scene recalls the bridge received since the last look, as "scene@group".
  std::vector<std::string> recalls() { return bridge.takeSceneRecalls(user); }
  // Empties the list as it returns it, so each check sees only the switches since the previous
  // one. Leaving out a call lets old switches spill into the next check.
  std::vector<std::string> switches() { return std::exchange(shown, {}); }

  // Members are destroyed in reverse order: the core goes before the OBS and bridge fakes it talks
  // to, and the home directory goes last.
  testing_support::TempHome home;
  fakes::HueBridgeFake bridge;
  fakes::FakeObs obs;
  app::Program core;
  core::TestClock clock;
  std::string user;
  std::vector<std::string> shown;
};

// Each row sends one redemption and checks its result, the lights, the OBS scenes and the
// claimant's log line. "both" recalls L1 and switches no scene, because the light reward comes
// first. Typed text is trimmed, so "  typed \t" finds the scene typed. Reward ids are compared
// exactly: "Both" and "both " differ from "both" and stay unclaimed. A claimed reward without a
// scene is an error and does not pass on to the next claimant.
TEST_F(EventSubRouting, FirstClaimantActsAndOnlyAnUnclaimedRedemptionFiresTheHooks) {
  struct Case {
    std::string reward;
    std::optional<std::string> input;
    std::string outcome;              // "ok" or the error text
    std::vector<std::string> lights;  // recalls
    std::vector<std::string> scenes;  // OBS switches
    std::string line;                 // a log line of the claimant
  } cases[] = {
      {"both", std::nullopt, "ok", {"L1@1"}, {}, "Hue scene activated: L1"},
      // A scene the viewer typed goes to all lights, whatever group the reward names.
      {"typed", std::string("  typed \t"), "ok", {"typed@0"}, {}, "Hue scene activated: typed"},
      {"typed", std::nullopt, "No Hue scene specified", {}, {}, "Processing Smart Home for: Reward typed"},
      {"cam", std::nullopt, "ok", {}, {"Cam"}, "Queued scene switch to Cam for user Viewer"},
      {"named", std::string(" BRB "), "ok", {}, {"BRB"}, "Queued scene switch to BRB for user Viewer"},
      {"named", std::nullopt, "No target scene specified", {}, {}, "Processing Scene Switch for: Reward named"},
      {"chess", std::nullopt, "ok", {}, {}, "Processing Chess Undo Move for: Viewer"},
      {"word", std::nullopt, "ok", {}, {}, "Processing Wordle Reveal Letter for: Viewer"},
      {"Both", std::string("hi"), "ok", {}, {}, "No config found for reward_id: Both"},
      {"both ", std::nullopt, "ok", {}, {}, "No config found for reward_id: both "},
  };
  int n = 0;
  for (const auto& c : cases) {
    LogCapture log;
    // The rows use red-1 to red-10, because a repeated redemption id would be skipped as already
    // acted on.
    auto outcome = handle(redemptionFrame(c.reward, c.input, "red-" + std::to_string(++n)));
    const std::string what = c.reward + "/" + c.input.value_or("-");
    EXPECT_EQ(outcome ? "ok" : outcome.error().text, c.outcome) << what;
    // Read without waiting: the recall has reached the bridge by the time the handler returns.
    EXPECT_EQ(recalls(), c.lights) << what;
    // Scene switches play through the queue, on its own task.
    if (!c.scenes.empty()) {
      // Waits only where a switch is expected. For the other rows the comparison below shows just
      // that none has come so far.
      EXPECT_TRUE(testing_support::waitUntil([&] { return shown.size() >= c.scenes.size(); })) << what;
    }
    EXPECT_EQ(switches(), c.scenes) << what;
    // The 30 seconds of "cam" are played out here, and its return switch is thrown away, or it
    // would turn up among the scenes of the next row. The waiter exists before the clock moves so
    // that the log line cannot slip past it.
    if (c.reward == "cam") {
      testing_support::LogWaiter idle("Queue empty, processor stopped");
      clock.advance(30s);
      ASSERT_TRUE(idle.wait());
      switches();
    }
    EXPECT_TRUE(log.contains(c.line)) << what;
    // Undo has already claimed the shared chess reward, so flip must not run, in that row or in
    // any other.
    EXPECT_EQ(log.contains("Processing Chess Flip Board"), false) << what;
    // Checked in both directions: the line has to appear for an unclaimed redemption and must be
    // missing when something claimed it.
    EXPECT_EQ(log.contains("No config found"), c.line.starts_with("No config found")) << what;
  }
}

// Two timed rewards run side by side on one clock. The lights go to L2 at 0 s and to back at 20 s;
// OBS goes to Cam at 0 s and returns at 30 s.
TEST_F(EventSubRouting, TimedRewardsReturnAfterTheirDuration) {
  ASSERT_TRUE(handle(redemptionFrame("timed", std::nullopt, "t-1")));
  ASSERT_TRUE(handle(redemptionFrame("cam", std::nullopt, "t-2")));
  EXPECT_EQ(recalls(), (std::vector<std::string>{"L2@1"}));
  ASSERT_TRUE(testing_support::waitUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(switches(), (std::vector<std::string>{"Cam"}));
  {
    // Set up before the clock moves, because the return may be logged as soon as the 20 seconds
    // are reached.
    testing_support::LogWaiter back("Successfully returned to scene: back");
    clock.advance(20s);
    ASSERT_TRUE(back.wait());
  }
  ASSERT_TRUE(testing_support::waitUntil([&] { return !bridge.requests().empty(); }));
  EXPECT_EQ(recalls(), (std::vector<std::string>{"back@1"}));
  // Only 20 of the 30 seconds of "cam" have passed, so OBS must not have moved yet.
  EXPECT_TRUE(switches().empty());
  // The scene switch goes back to the scene that was on air before it.
  clock.advance(10s);
  // 20 s and 10 s make the 30 s of "cam"; the switch runs on a task of its own, so it is waited
  // for.
  ASSERT_TRUE(testing_support::waitUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(switches(), (std::vector<std::string>{"Main"}));
}

// The frames and the polling road share one record of redemption ids, and whichever claims an id
// first is the one that acts. The test plays the polling road by claiming an id directly.
TEST_F(EventSubRouting, ARedemptionIsActedOnOnceByEitherRoad) {
  ASSERT_TRUE(handle(redemptionFrame("both", std::nullopt, "once")));
  EXPECT_TRUE(redemptions::was_acted_on(core.record<redemptions::RedemptionsState>(), "once"));
  // The same redemption again, under another message id, or one the polling road took first.
  ASSERT_TRUE(redemptions::claim_for_action(core.record<redemptions::RedemptionsState>(), "polled"));
  LogCapture log;
  // A repeat is skipped but still counts as success, so the caller gets no error for it.
  ASSERT_TRUE(handle(redemptionFrame("both", std::nullopt, "once")));
  ASSERT_TRUE(handle(redemptionFrame("both", std::nullopt, "polled")));
  // The recalls have not been read before this point, so the single L1@1 stands for all three
  // frames: the first acted, and the repeat and the polled one did not.
  EXPECT_EQ(recalls(), (std::vector<std::string>{"L1@1"}));
  EXPECT_TRUE(log.contains("Redemption once was already acted on, skipping"));
  // The record keeps the newest 1000.
  for (int i = 0; i < 1000; ++i)
    redemptions::claim_for_action(core.record<redemptions::RedemptionsState>(), "filler-" + std::to_string(i));
  // With "once", "polled" and the 1000 fillers the record has been given 1002 ids, so the two
  // oldest have dropped out. A redemption that old would be acted on again.
  EXPECT_FALSE(redemptions::was_acted_on(core.record<redemptions::RedemptionsState>(), "once"));
  EXPECT_TRUE(redemptions::was_acted_on(core.record<redemptions::RedemptionsState>(), "filler-999"));
}

// Follows several waits on one timeline. The first raid starts a 1 s automation at 0 ms, a
// hook-only redemption comes at 200 ms, and a mapped reward with a 5 s automation and a second
// raid come at 400 ms. The switches are then due at 1 s, 1.4 s and 5.4 s, while each frame is
// routed without the clock moving.
TEST_F(EventSubRouting, ARunningAutomationNeverHoldsUpTheNextEvent) {
  auto step = [](const std::string& action, Json config) {
    return Json{{"id", "s-" + action}, {"action_type", action}, {"config", std::move(config)}};
  };
  // A wait followed by a scene switch, so the scene that appears in OBS marks the moment the wait
  // ended and tells which automation it was.
  auto automation = [&](const std::string& id, std::uint32_t waitMs, const std::string& scene) {
    Json steps = Json::array({step("wait", {{"wait_ms", waitMs}}), step("switch_scene", {{"scene_name", scene}})});
    return Json{{"automation", {{"id", id}, {"enabled", true}, {"name", id}, {"steps", steps}}}};
  };
  // The filter is an empty object unless one is given, as for the raid hooks. The "free" hook
  // filters on its reward id, so the "slow" redemption does not set it off.
  auto hook = [](const std::string& id, const std::string& event, const std::string& action, Json config,
                 Json filter = Json::object()) {
    return Json{{"hook",
                 {{"id", id},
                  {"enabled", true},
                  {"name", id},
                  {"event_type", event},
                  {"event_filter", std::move(filter)},
                  {"action_type", action},
                  {"action_config", std::move(config)}}}};
  };
  ASSERT_TRUE(call("save_automation", automation("pause", 1000, "Back")).ok);
  ASSERT_TRUE(call("save_automation", automation("slow", 5000, "Cam")).ok);
  // Ties the reward to the automation directly, without an event hook. Reward and automation
  // merely share the name "slow".
  ASSERT_TRUE(call("save_automation_reward_mapping", Json{{"rewardId", "slow"}, {"automationId", "slow"}}).ok);
  // A raid's hooks act in file order: the second waits for the first one's automation.
  ASSERT_TRUE(call("save_event_hook", hook("raid-1", "raid", "run_automation", {{"automation_id", "pause"}})).ok);
  // This hook has no wait of its own, so BRB showing up after Back can only come from waiting for
  // the first hook.
  ASSERT_TRUE(call("save_event_hook", hook("raid-2", "raid", "switch_scene", {{"scene_name", "BRB"}})).ok);
  ASSERT_TRUE(call("save_event_hook",
                   hook("free", "redemption", "switch_scene", {{"scene_name", "Main"}}, {{"reward_id", "free"}}))
                  .ok);
  // Times below are measured from here on the test clock, not in real time.
  const auto start = clock.now();
  auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start); };

  {
    // The log line proves that the wait began at 0 ms. Were the clock moved before that, the
    // automation would end later than the 1 s counted on below.
    testing_support::LogWaiter waiting("[Automations] Waiting 1000ms");
    ASSERT_TRUE(handle(frame("notification", std::string("channel.raid"), Json{{"event", raidEvent("Raider", 3)}})));
    ASSERT_TRUE(waiting.wait());
  }
  // 200 ms later, while the raid's automation waits, a redemption that only a hook handles.
  clock.advance(200ms);
  ASSERT_TRUE(handle(redemptionFrame("free", std::nullopt, "free-1")));
  ASSERT_TRUE(testing_support::waitUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(switches(), (std::vector<std::string>{"Main"}));
  EXPECT_EQ(since(), 200ms);  // routed with no time passing, however long the automation waits

  // A mapped reward's automation waits 5 s; the raid that follows is routed at once all the same.
  clock.advance(200ms);
  {
    testing_support::LogWaiter waiting("[Automations] Waiting 5000ms");
    ASSERT_TRUE(handle(redemptionFrame("slow", std::nullopt, "slow-1")));
    ASSERT_TRUE(waiting.wait());
  }
  {
    // Two things are awaited: the raid is in the history, and its own automation has begun to wait
    // at 400 ms, although two others are still running.
    testing_support::LogWaiter recorded("Incoming raid from Second recorded!");
    testing_support::LogWaiter waiting("[Automations] Waiting 1000ms");
    ASSERT_TRUE(handle(frame("notification", std::string("channel.raid"), Json{{"event", raidEvent("Second", 4)}})));
    EXPECT_TRUE(recorded.wait());
    EXPECT_TRUE(waiting.wait());
  }
  EXPECT_EQ(since(), 400ms);
  // The earliest automation ends at 1000 ms, so a switch at 400 ms would mean that a hook had not
  // waited its turn.
  EXPECT_TRUE(switches().empty());

  // The first raid's automation ends at 1 s and only then does its second hook act.
  clock.advance(600ms);
  // 400 ms and 600 ms reach the end of the first wait. Both switches are awaited together, since
  // the second hook follows without a further wait.
  ASSERT_TRUE(testing_support::waitUntil([&] { return shown.size() >= 2; }));
  EXPECT_EQ(switches(), (std::vector<std::string>{"Back", "BRB"}));
  clock.advance(400ms);  // the second raid's, at 1.4 s
  // The second raid runs the same pair of hooks 400 ms behind the first, and so gives the same two
  // scenes again.
  ASSERT_TRUE(testing_support::waitUntil([&] { return shown.size() >= 2; }));
  EXPECT_EQ(switches(), (std::vector<std::string>{"Back", "BRB"}));
  clock.advance(4000ms);  // the mapped reward's, at 5.4 s
  ASSERT_TRUE(testing_support::waitUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(switches(), (std::vector<std::string>{"Cam"}));
}

// Starts from a full list to show the limit of 100 incoming raids, with one outgoing raid beside
// it that must come through unchanged.
TEST_F(EventSubRouting, IncomingRaidsGoIntoTheHistoryNewestFirst) {
  const auto path = core::folders::appSupport() / "raid_history.json";
  // A history with an outgoing raid and a full incoming list.
  raid::RaidHistory before;
  before.outgoing.push_back({"o-1", "outgoing", "u-o", "Target", "img", 5, "2026-01-01T00:00:00+00:00"});
  for (int i = 0; i < 100; ++i)
    before.incoming.push_back({"i-" + std::to_string(i), "incoming", "u", "Old", "", 1, "2026-01-01T00:00:00+00:00"});
  ASSERT_TRUE(raid::save_raid_history(before));

  LogCapture log;
  ASSERT_TRUE(handle(frame("notification", std::string("channel.raid"), Json{{"event", raidEvent("Raider", 42)}})));
  EXPECT_TRUE(log.contains("INCOMING RAID: Raider raided with 42 viewers!"));
  EXPECT_TRUE(log.contains("Incoming raid from Raider recorded!"));
  auto after = raid::load_raid_history();
  ASSERT_EQ(after.incoming.size(), 100u);
  EXPECT_EQ(after.incoming.front().displayName, "Raider");
  EXPECT_EQ(after.incoming.front().userId, "id-Raider");
  EXPECT_EQ(after.incoming.front().viewerCount, 42u);
  EXPECT_EQ(after.incoming.front().raidType, "incoming");
  // The raid event carries no picture, so the field is stored empty.
  EXPECT_EQ(after.incoming.front().profileImageUrl, "");
  EXPECT_EQ(after.incoming.front().id.size(), 36u);
  EXPECT_TRUE(core::parseRfc3339(after.incoming.front().timestamp));
  // The list held i-0 to i-99. The new raid in front makes 101 entries, so i-99 is cut and i-98
  // becomes the hundredth.
  EXPECT_EQ(after.incoming.back().id, "i-98");  // the oldest went
  ASSERT_EQ(after.outgoing.size(), 1u);
  EXPECT_EQ(after.outgoing[0].id, "o-1");
  const std::string text = testing_support::slurp(path);
  // The layout of the file is fixed as well: two-space indentation, the outgoing list first and no
  // newline at the end.
  EXPECT_TRUE(text.starts_with("{\n  \"outgoing\": [\n")) << text.substr(0, 40);
  EXPECT_FALSE(text.ends_with("\n"));

  // A damaged file is set aside before the new raid replaces it.
  testing_support::put(path, "{\"outgoing\": [], \"incoming\": [1]}");
  ASSERT_TRUE(handle(frame("notification", std::string("channel.raid"), Json{{"event", raidEvent("Second", 7)}})));
  // The unreadable file survives as one copy, and the new history starts from empty lists, which
  // is why it holds only the second raid.
  EXPECT_EQ(testing_support::setAsideCopies(path).size(), 1u);
  after = raid::load_raid_history();
  ASSERT_EQ(after.incoming.size(), 1u);
  EXPECT_EQ(after.incoming[0].displayName, "Second");
}

}  // namespace
