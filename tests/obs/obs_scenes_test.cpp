/*
 * Runs the scene and scene-item features against a fake OBS and checks both what they return and
 * which requests they sent, in order. Tests go in either through command(), which gives the reply
 * as JSON text, or by calling the obs functions with the session from the shared state and driving
 * them with run(). Either way connected() has to come first, or there is no session to use. A test
 * can set fake.handler to answer requests itself; where it returns nullopt, the fake answers from
 * its own scenes and items. Timed switches come back in a detached task, so those tests wait for
 * the request count or move a test clock forward.
 */
#include <gtest/gtest.h>

#include "features/obs/scene_items.h"
#include "features/obs/timed_switch.h"
#include "features/obs/scenes.h"
#include "core/clock.h"
#include "peers/obs/state.h"
#include "support/obs_fixture.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using fakes::ObsReply;
using testing_support::run;

class ObsScenes : public testing_support::ObsTest {
 protected:
  // The base set-up runs first, so these values replace whatever it put into the fake. The program
  // scene is the middle one, so a mix-up with the first or last scene in the list would show.
  void SetUp() override {
    ObsTest::SetUp();
    fake.scenes = {"A", "B", "C"};
    fake.programScene = "B";
  }
  // The requests the fake saw, as "Type data".
  std::vector<std::string> seen() const {
    // A request without data is listed by its type alone, with no trailing space. Tests compare
    // the whole list, so an extra, missing or reordered request fails them.
    std::vector<std::string> out;
    for (const auto& r : fake.requests) out.push_back(r.type + (r.data ? " " + core::json::dump(*r.data) : ""));
    return out;
  }
};

// The id is the scene's index as text, and the list runs from the highest index down: C has index
// 2 and comes first.
TEST_F(ObsScenes, ListsScenesTopDownWithTheProgramSceneActive) {
  connected();
  EXPECT_EQ(command("get_scenes").json,
            R"([{"id":"2","name":"C","is_active":false},{"id":"1","name":"B","is_active":true},)"
            R"({"id":"0","name":"A","is_active":false}])");

  // A scene without a name is listed as "Unknown" and keeps its place. This answer names no
  // program scene, so none is marked active.
  fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
    if (type != "GetSceneList") return std::nullopt;
    return ObsReply::success(Json{{"scenes", {{{"sceneIndex", 0}}, {{"sceneIndex", 1}, {"sceneName", "X"}}}}});
  };
  EXPECT_EQ(command("get_scenes").json,
            R"([{"id":"1","name":"X","is_active":false},{"id":"0","name":"Unknown","is_active":false}])");
  // A refused request gives an empty list here, not an error, unlike the check for a missing
  // connection.
  fake.handler = [](const std::string&, const Json&) -> std::optional<ObsReply> {
    return ObsReply::failure(207, "Not ready");
  };
  EXPECT_EQ(command("get_scenes").json, "[]");
}

// connected() is left out on purpose. Each command has to stop at the flag, and the connection
// count of 0 shows that none of them tried to connect by itself.
TEST_F(ObsScenes, CommandsCheckTheConnectedFlagBeforeSending) {
  for (const char* name : {"get_scenes", "restart_display_capture"})
    EXPECT_EQ(command(name).json, error("OBS is not connected"));
  EXPECT_EQ(command("switch_scene", Json{{"sceneName", "A"}}).json, error("OBS is not connected"));
  EXPECT_EQ(command("get_scene_collections").json, error("OBS is not connected"));
  EXPECT_EQ(fake.connections, 0);
}

TEST_F(ObsScenes, SwitchRemembersTheSceneOnlyAfterOBSConfirmed) {
  connected();
  EXPECT_EQ(command("switch_scene", Json{{"sceneName", "C"}}).json, "true");
  EXPECT_EQ(fake.programScene, "C");
  EXPECT_EQ(core.record<obs::SharedState>().snapshot().current_scene, "C");

  // The fake refuses an unknown scene, and the remembered scene must stay at the last confirmed
  // one, C.
  EXPECT_EQ(command("switch_scene", Json{{"sceneName", "Nope"}}).json,
            error("OBS error (600): No source was found by the name of `Nope`."));
  EXPECT_EQ(core.record<obs::SharedState>().snapshot().current_scene, "C");

  // The direct switch changes what is on air but not current_scene, so the two differ from here
  // on: A on air, C remembered.
  ASSERT_TRUE(run(obs::switch_scene_direct(*core.record<obs::SharedState>().session, "A")));
  EXPECT_EQ(fake.programScene, "A");
  EXPECT_EQ(core.record<obs::SharedState>().snapshot().current_scene, "C")
      << "the direct switch leaves the remembered scene alone";

  // A refusal carries OBS's code, so a missing scene is told apart from other failures.
  auto missing = run(obs::switch_scene_direct(*core.record<obs::SharedState>().session, "Nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Refused);
  EXPECT_EQ(missing.error().status, obs::kResourceNotFound);

  // A refusal with neither code nor comment is still reported as an error, with 0 and "Unknown
  // error" filled in.
  fake.handler = [](const std::string&, const Json&) -> std::optional<ObsReply> {
    return ObsReply{.ok = false, .code = std::nullopt};
  };
  EXPECT_EQ(run(obs::switch_scene_direct(*core.record<obs::SharedState>().session, "A")).error().text,
            "OBS error (0): Unknown error");
  EXPECT_EQ(run(obs::get_current_scene_direct(*core.record<obs::SharedState>().session)).error().text,
            "OBS error (0): Unknown error");
}

TEST_F(ObsScenes, CurrentSceneAndCollections) {
  connected();
  EXPECT_EQ(run(obs::get_current_scene_direct(*core.record<obs::SharedState>().session)).value(), "B");
  // The number among the names is dropped and the others keep their order.
  fake.collections = {"Main", 5, "Backup"};
  EXPECT_EQ(command("get_scene_collections").json, R"(["Main","Backup"])");

  // The collections arrive as text instead of an array, and the scene request succeeds without any
  // data. Both must end in an error that names what is missing, not in an empty result.
  fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
    if (type == "GetSceneCollectionList") return ObsReply::success(Json{{"sceneCollections", "Main"}});
    return ObsReply::success();
  };
  EXPECT_EQ(command("get_scene_collections").json, error("No sceneCollections in response"));
  EXPECT_EQ(run(obs::get_current_scene_direct(*core.record<obs::SharedState>().session)).error().text,
            "No scene name in response");
}

TEST_F(ObsScenes, TimedSwitchGoesAndComesBackInOrder) {
  connected();
  // The waiter is created before the switch, because the return may log its line before the test
  // gets round to waiting.
  testing_support::LogWaiter reverted("Reverted scene back to 'B'");
  // A duration of 0 still means "switch and come back"; it differs from no duration at all, which
  // is tested further down.
  ASSERT_TRUE(run(obs::switch_scene_with_duration(*core.record<obs::SharedState>().session, "C", 0)));
  // The call returns after the first switch, while the way back is still to come. The third
  // request is that return, so the test has to keep things running until it arrives.
  ASSERT_TRUE(run(fake.until([&] { return fake.requests.size() == 3; })));
  EXPECT_EQ(seen(), (std::vector<std::string>{"GetCurrentProgramScene", R"(SetCurrentProgramScene {"sceneName":"C"})",
                                              R"(SetCurrentProgramScene {"sceneName":"B"})"}));
  EXPECT_TRUE(reverted.wait());

  // A scene chosen meanwhile is replaced by the remembered one.
  fake.requests.clear();
  // The test clock has to exist before the timed switch starts, so that the one-second wait runs
  // on it and ends at advance() instead of in real time.
  core::TestClock clock;
  ASSERT_TRUE(run(obs::switch_scene_with_duration(*core.record<obs::SharedState>().session, "A", 1)));
  ASSERT_TRUE(run(obs::switch_scene_direct(*core.record<obs::SharedState>().session, "C")));
  clock.advance(1s);
  // The four requests are the look-up, the switch to A, the direct switch to C and the return. The
  // return goes to B, read before the switch, even though C was on air by then.
  ASSERT_TRUE(run(fake.until([&] { return fake.requests.size() == 4; })));
  EXPECT_EQ(fake.programScene, "B");

  // Without a duration it is one plain switch; a failed look-up switches nothing.
  fake.requests.clear();
  // With no duration there is nothing to return to, so the current scene is not even asked for.
  ASSERT_TRUE(run(obs::switch_scene_with_duration(*core.record<obs::SharedState>().session, "A", std::nullopt)));
  EXPECT_EQ(seen(), (std::vector<std::string>{R"(SetCurrentProgramScene {"sceneName":"A"})"}));
  fake.requests.clear();
  fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
    if (type == "GetCurrentProgramScene") return ObsReply::failure(207, "OBS is not ready");
    return std::nullopt;
  };
  EXPECT_EQ(run(obs::switch_scene_with_duration(*core.record<obs::SharedState>().session, "C", 5)).error().text,
            "OBS error (207): OBS is not ready");
  // The look-up comes before the switch, so when it fails nothing has changed on screen and no
  // return is needed.
  EXPECT_EQ(seen(), (std::vector<std::string>{"GetCurrentProgramScene"}));
}

// The timed switch's policies side by side: the strict one (automation steps), the lenient one
// (event hooks) and one whose caller chooses the return and waits it out (the queue).
TEST_F(ObsScenes, TimedSwitchPoliciesDecideWhatAFailureLeavesBehind) {
  connected();
  // The unanswered case has to run into the request limit three times, so the limit is cut to 50
  // ms to keep the test short.
  core.record<obs::SharedState>().with([](auto& s) { s.limits.request = 50ms; });
  core::TestClock clock;
  enum class Fault { None, SceneUnread, SwitchRefused, SwitchUnanswered };
  // For a policy that waits for its return, that request is already part of seen and returnsTo
  // stays empty. A value in returnsTo means one more request follows after the clock moves.
  struct Expect {
    std::string outcome;  // "ok" or the error
    std::vector<std::string> seen;
    std::optional<std::string> returnsTo;  // a detached return still to come, after the duration
  };
  struct Case {
    const char* name;
    Fault fault;
    Expect strict, lenient, chosen;
  };
  const std::string get = "GetCurrentProgramScene", toC = R"(SetCurrentProgramScene {"sceneName":"C"})",
                    toA = R"(SetCurrentProgramScene {"sceneName":"A"})";
  const std::string refused = "OBS error (600): Refused for the test";
  // The chosen policy never asks for the scene on air, so a failed look-up cannot touch it. The
  // lenient policy goes on after that failure but has no scene to go back to, so it stays on C.
  const std::vector<Case> cases = {
      {"OBS does everything", Fault::None, {"ok", {get, toC}, "B"}, {"ok", {get, toC}, "B"}, {"ok", {toC, toA}, {}}},
      {"the scene on air cannot be read",
       Fault::SceneUnread,
       {"OBS error (207): OBS is not ready", {get}, {}},
       {"ok", {get, toC}, {}},
       {"ok", {toC, toA}, {}}},
      {"OBS refuses the switch",
       Fault::SwitchRefused,
       {refused, {get, toC}, {}},
       {refused, {get, toC}, {}},
       {refused, {toC}, {}}},
      // Sent but never answered: it may have switched, so only the caller that waits returns.
      {"OBS never answers the switch",
       Fault::SwitchUnanswered,
       {"Request timed out", {get, toC}, {}},
       {"Request timed out", {get, toC}, {}},
       {"ok", {toC, toA}, {}}},
  };
  // The numbers 0, 1 and 2 must stay in the order strict, lenient, chosen, the same as the
  // expected array in the loop below.
  auto policy = [](int which) {
    if (which == 0) return obs::SwitchPolicy{};
    if (which == 1) return obs::SwitchPolicy{.return_scene = obs::ReturnScene::OnAirLenient};
    // With EndsIfUnsent, a switch that timed out after being sent still goes on to the return,
    // while a refusal ends it with no return. The wait callback finishes at once, so this policy
    // leaves nothing waiting on the test clock.
    return obs::SwitchPolicy{
        .return_scene = obs::ReturnScene::Chosen,
        .failed_switch = obs::FailedSwitch::EndsIfUnsent,
        .choose_return = []() -> QCoro::Task<std::optional<std::string>> { co_return std::optional<std::string>("A"); },
        .wait_on_screen = [](std::uint32_t) -> QCoro::Task<bool> { co_return true; },
    };
  };
  for (const auto& c : cases) {
    fake.handler = [fault = c.fault](const std::string& type, const Json& data) -> std::optional<ObsReply> {
      if (fault == Fault::SceneUnread && type == "GetCurrentProgramScene")
        return ObsReply::failure(207, "OBS is not ready");
      // Faults hit only the switch to C. The returns to A and B reach the fake's normal handling,
      // so a wrong return would show up in the requests.
      if (type != "SetCurrentProgramScene" || data.value("sceneName", std::string()) != "C") return std::nullopt;
      if (fault == Fault::SwitchRefused) return ObsReply::failure(600, "Refused for the test");
      if (fault == Fault::SwitchUnanswered) return ObsReply{.drop = true};
      return std::nullopt;
    };
    const Expect* expected[] = {&c.strict, &c.lenient, &c.chosen};
    for (int which = 0; which < 3; ++which) {
      SCOPED_TRACE(std::string(c.name) + (which == 0 ? ", strict" : which == 1 ? ", lenient" : ", chosen"));
      const Expect& e = *expected[which];
      // All runs share one fake, so the scene and the request list are reset before each one.
      // Otherwise the return of an earlier run would decide what the next one reads.
      fake.programScene = "B";
      fake.requests.clear();
      auto done = run(obs::timed_switch(*core.record<obs::SharedState>().session, {"C", 1, "id"}, policy(which)));
      EXPECT_EQ(done ? std::string("ok") : done.error().text, e.outcome);
      EXPECT_EQ(seen(), e.seen);
      // One waiting timer means a detached return is pending, and none means that no return will
      // follow.
      EXPECT_EQ(clock.waiting(), e.returnsTo ? 1u : 0u);
      if (!e.returnsTo) continue;
      // Moving the clock lets the return go out and also clears it away, so it cannot slip into
      // the next run's requests.
      clock.advance(1s);
      ASSERT_TRUE(run(fake.until([&] { return fake.requests.size() == e.seen.size() + 1; })));
      EXPECT_EQ(fake.programScene, *e.returnsTo);
    }
  }
}

// ---- scene items -------------------------------------------------------------------------------

Json item(std::int64_t id, const char* source, const char* kind) {
  // Items start out enabled, so a hide that is never undone can be seen in the fake afterwards.
  return Json{{"inputKind", kind}, {"sceneItemEnabled", true}, {"sceneItemId", id}, {"sourceName", source}};
}

TEST_F(ObsScenes, ItemIdsAndItemLists) {
  // The middle item has a number for its name. It is left out of the list and of the logged count,
  // which is 2 and not 3.
  fake.sceneItems["B"] = Json::array({item(3, "Camera", "v4l2_input"), Json{{"sceneItemId", 4}, {"sourceName", 17}},
                                      item(5, "Mic", "pulse_input_capture")});
  connected();
  EXPECT_EQ(command("get_scene_item_id", Json{{"sceneName", "B"}, {"sourceName", "Mic"}}).json, "5");
  // The fake's answer for an unknown source carries no data, and the command reports that missing
  // data as its error.
  EXPECT_EQ(command("get_scene_item_id", Json{{"sceneName", "B"}, {"sourceName", "Gone"}}).json,
            error("No responseData in response"));
  testing_support::LogCapture logs;
  EXPECT_EQ(command("get_scene_items", Json{{"sceneName", "B"}}).json, R"(["Camera","Mic"])");
  EXPECT_TRUE(logs.contains("Scene 'B' has 2 items: "));
  EXPECT_EQ(command("get_scene_items", Json{{"sceneName", "Z"}}).json, error("No responseData in response"));

  // One answer serves both commands: 1.5 is not a whole number and so not an item id, and the
  // items come as an object where an array is needed.
  fake.handler = [](const std::string&, const Json&) -> std::optional<ObsReply> {
    return ObsReply::success(Json{{"sceneItemId", 1.5}, {"sceneItems", Json::object()}});
  };
  EXPECT_EQ(command("get_scene_item_id", Json{{"sceneName", "B"}, {"sourceName", "Mic"}}).json,
            error("No sceneItemId in response"));
  EXPECT_EQ(command("get_scene_items", Json{{"sceneName", "B"}}).json, error("No sceneItems in response"));
}

TEST_F(ObsScenes, TransformReadAndScreenshot) {
  fake.sceneItems["B"] = Json::array({item(3, "Camera", "v4l2_input")});
  // The transform holds just two members, to show that it is handed back as OBS sent it, with
  // nothing filled in.
  fake.sceneItems["B"][0]["sceneItemTransform"] = Json{{"positionX", 10.0}, {"sourceWidth", 1280.0}};
  connected();
  EXPECT_EQ(command("get_scene_item_transform", Json{{"sceneName", "B"}, {"sceneItemId", 3}}).json,
            R"({"positionX":10.0,"sourceWidth":1280.0})");
  EXPECT_EQ(command("get_scene_item_transform", Json{{"sceneName", "B"}, {"sceneItemId", 9}}).json,
            error("No responseData in response"));
  EXPECT_EQ(command("get_source_screenshot", Json{{"sourceName", "Camera"}}).json,
            R"("data:image/png;base64,iVBORw0KGgo=")");
  // The caller gives only the source name; the format and the size of 320 by 180 are added by the
  // command. The exact text also pins the order of the members.
  EXPECT_EQ(fake.requests.back().data->dump(),
            R"({"sourceName":"Camera","imageFormat":"png","imageWidth":320,"imageHeight":180})");
  EXPECT_EQ(command("get_source_screenshot", Json{{"sourceName", "Gone"}}).json, error("No responseData in response"));
}

// Positions, scales and bounds sizes are sent as floating-point numbers, so 2 goes out as 2.0,
// while crops stay whole numbers. Alignment is 5 for the stretch and scale-inner types and 0 in
// the other cases. The type is compared with its exact case, so the lower-case spelling is passed
// on but gets alignment 0.
TEST_F(ObsScenes, TransformsAreBuiltByTheBoundsRules) {
  fake.sceneItems["B"] = Json::array({item(3, "Camera", "v4l2_input")});
  connected();
  const Json base = {{"sceneName", "B"}, {"sceneItemId", 3}, {"positionX", 1.5},
                     {"positionY", 2},   {"scaleX", 0.5},    {"scaleY", 0.5}};
  struct Case {
    const char* name;
    Json extra;
    const char* transform;
  };
  const Case cases[] = {
      {"no bounds type: sizes are not sent",
       {{"boundsWidth", 100}, {"cropLeft", 4}, {"cropBottom", -2}},
       R"({"positionX":1.5,"positionY":2.0,"scaleX":0.5,"scaleY":0.5,"cropLeft":4,"cropBottom":-2,"alignment":0})"},
      {"stretch without sizes",
       {{"boundsType", "OBS_BOUNDS_STRETCH"}},
       R"({"positionX":1.5,"positionY":2.0,"scaleX":0.5,"scaleY":0.5,"boundsType":"OBS_BOUNDS_STRETCH","boundsAlignment":0,"alignment":5})"},
      {"scale inner with sizes",
       {{"boundsType", "OBS_BOUNDS_SCALE_INNER"}, {"boundsWidth", 640}, {"boundsHeight", 360.5}},
       R"({"positionX":1.5,"positionY":2.0,"scaleX":0.5,"scaleY":0.5,"boundsType":"OBS_BOUNDS_SCALE_INNER","boundsAlignment":0,"alignment":5,"boundsWidth":640.0,"boundsHeight":360.5})"},
      {"none fills missing sizes with 1.0",
       {{"boundsType", "OBS_BOUNDS_NONE"}, {"boundsHeight", 9}},
       R"({"positionX":1.5,"positionY":2.0,"scaleX":0.5,"scaleY":0.5,"boundsType":"OBS_BOUNDS_NONE","boundsAlignment":0,"alignment":0,"boundsWidth":1.0,"boundsHeight":9.0})"},
      {"other types pass unchanged",
       {{"boundsType", "obs_bounds_stretch"}, {"cropTop", 0}},
       R"({"positionX":1.5,"positionY":2.0,"scaleX":0.5,"scaleY":0.5,"cropTop":0,"boundsType":"obs_bounds_stretch","boundsAlignment":0,"alignment":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = base;
    // The extra members are laid over a fresh copy of the base, so no case inherits bounds or
    // crops from the one before.
    args.update(c.extra);
    auto reply = command("set_scene_item_transform", args);
    EXPECT_EQ(reply.json, "null");
    // An ASSERT is needed here, because the lines below read this request's data and would look at
    // the wrong request if the type did not match.
    ASSERT_EQ(fake.requests.back().type, "SetSceneItemTransform");
    const Json& data = *fake.requests.back().data;
    EXPECT_EQ(data["sceneName"], "B");
    EXPECT_EQ(data["sceneItemId"], 3);
    EXPECT_EQ(core::json::dump(data["sceneItemTransform"]), c.transform);
  }

  testing_support::LogCapture logs;
  Json missing = base;
  // The scene has just item 3, so OBS refuses id 8. The refusal has to reach both the caller and
  // the log.
  missing["sceneItemId"] = 8;
  EXPECT_EQ(command("set_scene_item_transform", missing).json,
            error("OBS error (600): No scene items were found in the specified scene by that name or offset."));
  EXPECT_TRUE(logs.contains("SetSceneItemTransform failed: 600 - No scene items were found"));
  // Unlike the crops and bounds, scaleY is required, and without it the command fails.
  Json noScale = base;
  noScale.erase("scaleY");
  EXPECT_FALSE(command("set_scene_item_transform", noScale).ok);
}

TEST_F(ObsScenes, TimedHideLooksTheItemUpAgainToShowIt) {
  fake.sceneItems["B"] = Json::array({item(3, "Camera", "v4l2_input")});
  connected();
  testing_support::LogCapture logs;
  // The waiter is set up before the hide, since with a duration of 0 the item may be shown again
  // right away.
  testing_support::LogWaiter reverted("Reverted source 'Camera' in scene 'B' to visible");
  ASSERT_TRUE(run(obs::toggle_source_with_duration(*core.record<obs::SharedState>().session, "B", "Camera", false, 0)));
  EXPECT_TRUE(logs.contains("Set source 'Camera' in scene 'B' to hidden"));
  EXPECT_TRUE(reverted.wait());
  // There are two requests on the way out and two on the way back. The return looks the item up by
  // name again instead of reusing id 3, so it does not rely on the id staying the same in the
  // meantime.
  ASSERT_TRUE(run(fake.until([&] { return fake.requests.size() == 4; })));
  EXPECT_EQ(seen(), (std::vector<std::string>{
                        R"(GetSceneItemId {"sceneName":"B","sourceName":"Camera"})",
                        R"(SetSceneItemEnabled {"sceneName":"B","sceneItemId":3,"sceneItemEnabled":false})",
                        R"(GetSceneItemId {"sceneName":"B","sourceName":"Camera"})",
                        R"(SetSceneItemEnabled {"sceneName":"B","sceneItemId":3,"sceneItemEnabled":true})"}));
  EXPECT_EQ(fake.sceneItems["B"][0]["sceneItemEnabled"], true);

  // An unknown source already fails at the look-up, so there is no item to toggle and the caller
  // gets the error directly.
  EXPECT_EQ(run(obs::toggle_source_with_duration(*core.record<obs::SharedState>().session, "B", "Gone", true, 0))
                .error()
                .text,
            "No responseData in response");
}

TEST_F(ObsScenes, RestartTogglesEveryDisplayCaptureOfTheRememberedScene) {
  // Kinds are matched with their exact case, so "Display_Capture" is passed over. Entries with no
  // id or a negative one are skipped even though their kind fits. The last entry has no name but
  // does have an id, so it is restarted and logged as 'unknown'.
  fake.sceneItems["B"] = Json::array({
      item(3, "Screen", "display_capture"),
      item(4, "Logo", "image_source"),
      item(7, "Window", "screen_capture"),
      item(8, "Wrong case", "Display_Capture"),
      Json{{"inputKind", "monitor_capture"}, {"sourceName", "No id"}},
      item(-1, "Negative", "monitor_capture"),
      item(9, "X11", "xshm_input"),
      Json{{"inputKind", "pipewire-screen-capture-source"}, {"sceneItemId", 11}},
  });
  connected();
  // Connecting does not set the remembered scene, so the command has no scene to work on until the
  // next line sets one.
  EXPECT_EQ(command("restart_display_capture").json, error("No current scene set"));
  core.record<obs::SharedState>().with([](auto& s) { s.current_scene = "B"; });

  testing_support::LogCapture logs;
  EXPECT_EQ(command("restart_display_capture").json, "true");
  std::vector<std::string> expected = {R"(GetSceneItemList {"sceneName":"B"})"};
  // Each item is switched off and on again before the next one is touched, so the expected list
  // has pairs and not all the "false" requests first.
  for (int id : {3, 7, 9, 11})
    for (const char* on : {"false", "true"})
      expected.push_back(
          fmt::format(R"(SetSceneItemEnabled {{"sceneName":"B","sceneItemId":{},"sceneItemEnabled":{}}})", id, on));
  EXPECT_EQ(seen(), expected);
  EXPECT_TRUE(logs.contains("🔄 [OBS] Toggling off display capture 'unknown' (item 11)"));
  EXPECT_TRUE(logs.contains("✅ [OBS] Display capture 'X11' restarted"));
  EXPECT_TRUE(logs.contains("✅ [OBS] Restarted 4 display capture source(s)"));

  // Scene A has no items in the fake. The same log capture covers both runs, so the single "Recent
  // activity" line counted below shows that the run which found nothing printed no activity.
  core.record<obs::SharedState>().with([](auto& s) { s.current_scene = "A"; });
  EXPECT_EQ(command("restart_display_capture").json, error("No display capture sources found in scene 'A'"));
  EXPECT_TRUE(logs.contains("⚠️ [OBS] No display capture sources found in scene 'A'"));
  const auto lines = logs.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Recent activity") != std::string::npos; }),
            1);
}

TEST_F(ObsScenes, RestartPrintsTheNewest30LogEntriesOldestFirst) {
  fake.sceneItems["B"] = Json::array({item(3, "Screen", "display_capture")});
  connected();
  core.record<obs::SharedState>().with([](auto& s) { s.current_scene = "B"; });
  // The readings are passed as a parameter and not captured, so the coroutine frame holds its own
  // reference while it waits for the lock. The guard is released when the coroutine ends, before
  // the restart adds its own entries.
  run([](std::shared_ptr<obs::Readings> readings) -> QCoro::Task<> {
    auto pendingEntries = readings->OBS_ACTIVITY_LOG.lock();
    auto entries = co_await std::move(pendingEntries);
    for (int i = 1; i <= 45; ++i) {
      // The two odd values test the limit for the slow mark: 150 ms gets it and 100 ms does not.
      const std::uint64_t ms = i == 40 ? 150 : i == 41 ? 100 : 7;
      entries->push_back(obs::OBSActivityEntry{"12:00:00.000", ms, fmt::format("E{:02}", i), ms});
    }
  }(core.record<obs::SharedState>().readings));
  testing_support::LogCapture logs;
  ASSERT_EQ(command("restart_display_capture").json, "true");

  auto lines = logs.lines();
  // The header gives the number of entries printed, 30, and not the number stored.
  auto header =
      std::find(lines.begin(), lines.end(), "📊 [OBS Diag] Recent activity at time of freeze restart (30 entries):");
  ASSERT_NE(header, lines.end());
  // The restart adds three entries to the 45, which makes 48, so the first 18 are left out and E19
  // is printed first. E40 then stands at 40 - 19 = 21. The copy relies on 30 lines following the
  // header.
  std::vector<std::string> printed(header + 1, header + 31);
  // The restart's own three requests are the newest; before them E19 to E45.
  EXPECT_EQ(printed[0], "  12:00:00.000 | E19                            | 7ms");
  EXPECT_EQ(printed[21], "  12:00:00.000 | E40                            | 150ms ⚠️SLOW");
  EXPECT_EQ(printed[22], "  12:00:00.000 | E41                            | 100ms");
  EXPECT_EQ(printed[26], "  12:00:00.000 | E45                            | 7ms");
  EXPECT_NE(printed[27].find("| GetSceneItemList               |"), std::string::npos) << printed[27];
  EXPECT_NE(printed[29].find("| SetSceneItemEnabled            |"), std::string::npos) << printed[29];
  // The closing line comes directly after the last entry, so exactly 30 were printed.
  EXPECT_EQ(*(header + 31), "✅ [OBS] Restarted 1 display capture source(s)");
}

}  // namespace
