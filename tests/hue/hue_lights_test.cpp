#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

#include "features/hue/control.h"
#include "features/hue/lights.h"
#include "features/hue/scenes.h"
#include "peers/hue/state.h"
#include "support/hue_rig.h"
#include "app/program.h"

namespace {

using core::json::Json;
using testing_support::HueRig;
using testing_support::LogCapture;
using testing_support::run;

TEST(HueCommands, NeedABridgeAndAUserNameInTheSharedState) {
  HueRig rig;
  rig.pairInFile();  // the file does not count for the page's commands
  // The arguments are complete, so a refusal can come from the missing pairing alone.
  const std::pair<const char*, Json> calls[] = {
      {"hue_get_lights", Json::object()},
      {"hue_get_rooms", Json::object()},
      {"hue_get_scenes", Json::object()},
      {"hue_toggle_light", {{"lightId", "1"}, {"on", true}}},
      {"hue_set_brightness", {{"lightId", "1"}, {"brightness", 50}}},
      {"hue_set_color", {{"lightId", "1"}, {"hueDegrees", 180}, {"saturation", 50}}},
      {"hue_toggle_room", {{"roomId", "1"}, {"on", true}}},
      {"hue_set_room_brightness", {{"roomId", "1"}, {"brightness", 50}}},
      {"hue_activate_scene", {{"sceneId", "relax01"}, {"groupId", "1"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(rig.outcome(name, args), "Not connected to any bridge") << name;
  // Sets the address without a user name, which gets past the first check and stops at the second.
  rig.core.record<hue::SharedState>().lock()->bridge_ip = rig.bridge.address();
  for (const auto& [name, args] : calls) EXPECT_EQ(rig.outcome(name, args), "Not authenticated with bridge") << name;
  // Both refusals happen before anything is sent.
  EXPECT_TRUE(rig.bridge.requests().empty());
}

TEST(HueLights, ListsEveryLightSortedByNumericId) {
  HueRig rig;
  rig.pairInState();
  EXPECT_EQ(
      rig.outcome("hue_get_lights"),
      R"(ok: [{"id":"1","name":"Desk lamp","on":true,"brightness":100,"hue":8417,"saturation":140,"reachable":true,"light_type":"Extended color light"},)"
      R"({"id":"2","name":"Ceiling","on":false,"brightness":50,"hue":null,"saturation":null,"reachable":true,"light_type":"Dimmable light"},)"
      R"({"id":"3","name":"Shelf strip","on":true,"brightness":25,"hue":46920,"saturation":254,"reachable":true,"light_type":"Extended color light"}])");
  // One request brings the whole listing; the lights are not asked for one by one.
  EXPECT_EQ(rig.seen(), std::vector<std::string>{"GET /api/" + rig.user + "/lights"});

  // Entries with missing keys, wrong types and numbers out of range, in an order that differs from
  // the sorted one.
  rig.bridge.setResources("lights", Json::parse(R"({
    "10": {"name": "ten", "state": {"on": true, "bri": 1, "hue": 70000, "sat": 300, "reachable": true}, "type": "Dimmable light"},
    "2": {"name": 2, "state": {"on": "yes", "bri": 2, "hue": -1, "sat": 1.0}},
    "abc": {"state": {"bri": 127.0}},
    "-5": {"name": "minus", "state": {"bri": 300}},
    "1": {"name": "no state"},
    "99999999999": {"name": "too big", "state": {"bri": 256}},
    "x": 7
  })"));
  // Ids that are no number, or too large for one, sort as 0: they stand between -5 and 1 in the
  // order of the answer. Whole numbers keep their low bits: hue 70000 becomes 70000 - 65536 =
  // 4464, saturation 300 becomes 44, and brightness 300 becomes 44, which is 17 %. A negative or
  // fractional number counts as absent, which gives null for a colour and 100 for the brightness.
  // A light without a usable state is listed as off and unreachable.
  EXPECT_EQ(
      rig.outcome("hue_get_lights"),
      R"(ok: [{"id":"-5","name":"minus","on":false,"brightness":17,"hue":null,"saturation":null,"reachable":false,"light_type":"Unknown"},)"
      R"({"id":"abc","name":"Unknown","on":false,"brightness":100,"hue":null,"saturation":null,"reachable":false,"light_type":"Unknown"},)"
      R"({"id":"99999999999","name":"too big","on":false,"brightness":0,"hue":null,"saturation":null,"reachable":false,"light_type":"Unknown"},)"
      R"({"id":"x","name":"Unknown","on":false,"brightness":100,"hue":null,"saturation":null,"reachable":false,"light_type":"Unknown"},)"
      R"({"id":"1","name":"no state","on":false,"brightness":100,"hue":null,"saturation":null,"reachable":false,"light_type":"Unknown"},)"
      R"({"id":"2","name":"Unknown","on":false,"brightness":1,"hue":null,"saturation":null,"reachable":false,"light_type":"Unknown"},)"
      R"({"id":"10","name":"ten","on":true,"brightness":0,"hue":4464,"saturation":44,"reachable":true,"light_type":"Dimmable light"}])");

  rig.bridge.setResources("lights", Json::object());
  EXPECT_EQ(rig.outcome("hue_get_lights"), "ok: []");
}

TEST(HueLights, ListsTheGroupsThatHoldLightsAsRooms) {
  HueRig rig;
  rig.pairInState();
  EXPECT_EQ(rig.outcome("hue_get_rooms"),
            R"(ok: [{"id":"1","name":"Living room","light_ids":["1","2"],"on":true,"brightness":100},)"
            R"({"id":"2","name":"Office","light_ids":["3"],"on":true,"brightness":25}])");
  // Groups 4, 5 and 7 hold no list with a light in it, so they are dropped, even where their
  // action says on. Group 6 stays although its type is Zone.
  rig.bridge.setResources("groups", Json::parse(R"({
    "4": {"name": "Empty", "lights": [], "action": {"on": true}},
    "5": {"name": "No lights"},
    "6": {"lights": ["1", 2, "3"], "type": "Zone"},
    "7": {"name": "Dim", "lights": "1", "action": {"on": true, "bri": 1}}
  })"));
  // The number 2 is skipped because light ids are strings. Without an action the room reads as off
  // at 100 %.
  EXPECT_EQ(rig.outcome("hue_get_rooms"),
            R"(ok: [{"id":"6","name":"Unknown","light_ids":["1","3"],"on":false,"brightness":100}])");
  rig.bridge.setResources("groups", Json::object());
  EXPECT_EQ(rig.outcome("hue_get_rooms"), "ok: []");
}

TEST(HueLights, AnAnswerThatIsNoListingFails) {
  HueRig rig;
  rig.pairInState();
  struct Case {
    const char* command;
    const char* resource;
    int status;
    std::string body, expected;
  };
  // The first three answers come with status 200 but are no JSON object, or no JSON at all. The
  // last one has a good body that must not be parsed, because its status already says failure.
  const Case cases[] = {
      {"hue_get_lights", "lights", 200, "[]",
       "Failed to parse lights response: invalid type: sequence, expected a map"},
      {"hue_get_rooms", "groups", 200, "nope",
       "Failed to parse rooms response: [json.exception.parse_error.101] parse error at line 1, column 2: "
       "syntax error while parsing value - invalid literal; last read: 'no'"},
      {"hue_get_scenes", "scenes", 200, "[1]",
       "Failed to parse scenes response: invalid type: sequence, expected a map"},
      {"hue_get_lights", "lights", 503, "{}", "Failed to get lights: 503 Service Unavailable - {}"},
  };
  for (const auto& c : cases) {
    // The canned answer is tied to the path with the paired user's name, so the requests made
    // below under another name do not meet it.
    rig.bridge.answer("GET", "/api/" + rig.user + "/" + c.resource, c.status, c.body);
    EXPECT_EQ(rig.outcome(c.command), c.expected) << c.command;
  }

  // A user name the bridge does not know: the bridge's own reason.
  rig.core.record<hue::SharedState>().lock()->username = "stranger";
  EXPECT_EQ(rig.outcome("hue_get_lights"), "Failed to get lights: unauthorized user");
  EXPECT_EQ(rig.outcome("hue_get_rooms"), "Failed to get rooms: unauthorized user");
  EXPECT_EQ(rig.outcome("hue_get_scenes"), "Failed to get scenes: unauthorized user");

  // Nothing listens at this address, so the failure comes from the connection and not from a
  // bridge.
  const auto gone = HueRig::closedAddress();
  rig.core.record<hue::SharedState>().lock()->bridge_ip = gone;
  EXPECT_EQ(rig.outcome("hue_get_lights"), "Failed to get lights: connection refused");
}

TEST(HueControl, EachCommandSendsItsChange) {
  HueRig rig;
  rig.pairInState();
  struct Case {
    const char* command;
    Json args;
    std::string request, log;
  };
  // Brightness and colour also send on, so a light that is off comes on. A brightness of 0 is sent
  // as 1 with on set to true: it dims the light to the lowest step and does not switch it off. 720
  // degrees go out as the top of the scale.
  const Case cases[] = {
      {"hue_toggle_light", {{"lightId", "2"}, {"on", true}}, R"(PUT /lights/2/state {"on":true})", "Light 2 turned on"},
      {"hue_toggle_light",
       {{"lightId", "2"}, {"on", false}},
       R"(PUT /lights/2/state {"on":false})",
       "Light 2 turned off"},
      {"hue_set_brightness",
       {{"lightId", "1"}, {"brightness", 0}},
       R"(PUT /lights/1/state {"bri":1,"on":true})",
       "Light 1 brightness set to 0%"},
      {"hue_set_color",
       {{"lightId", "3"}, {"hueDegrees", 180}, {"saturation", 50}},
       R"(PUT /lights/3/state {"hue":32768,"sat":127,"on":true})",
       "Light 3 color set to hue=180, sat=50"},
      {"hue_set_color",
       {{"lightId", "3"}, {"hueDegrees", 720}, {"saturation", 100}},
       R"(PUT /lights/3/state {"hue":65535,"sat":254,"on":true})",
       "Light 3 color set to hue=720, sat=100"},
      {"hue_toggle_room",
       {{"roomId", "1"}, {"on", false}},
       R"(PUT /groups/1/action {"on":false})",
       "Room 1 turned off"},
      {"hue_set_room_brightness",
       {{"roomId", "2"}, {"brightness", 50}},
       R"(PUT /groups/2/action {"bri":128,"on":true})",
       "Room 2 brightness set to 50%"},
      {"hue_set_room_brightness",
       {{"roomId", "2"}, {"brightness", 100}},
       R"(PUT /groups/2/action {"bri":254,"on":true})",
       "Room 2 brightness set to 100%"},
  };
  for (const auto& c : cases) {
    // Forgets the previous row's request, since exactly one is expected per command.
    rig.bridge.clearRequests();
    // Created inside the loop, so it holds the lines of this command alone.
    LogCapture logs;
    EXPECT_EQ(rig.outcome(c.command, c.args), "ok: null") << c.command;
    const auto seen = rig.bridge.requests();
    // Stops here if nothing was sent, because the next lines read the first entry.
    ASSERT_EQ(seen.size(), 1u);
    const auto prefix = "/api/" + rig.user;
    // The part with the user name is cut off, so the table can leave it out; the next line checks
    // that the cut part was right.
    EXPECT_EQ(seen[0].method + " " + seen[0].target.substr(prefix.size()) + " " + seen[0].body, c.request);
    EXPECT_EQ(seen[0].target.substr(0, prefix.size()), prefix);
    EXPECT_EQ(seen[0].contentType, "application/json");
    // The log repeats the numbers asked for, not the converted ones that were sent.
    EXPECT_EQ(logs.lines(), std::vector<std::string>{c.log});
  }
  // The bridge ends up with the last value sent to each target: light 3 has the 720-degree row's
  // hue, and group 2 the 100 % row's brightness.
  EXPECT_EQ(rig.bridge.resource("lights", "3")["state"]["hue"], 65535);
  EXPECT_EQ(rig.bridge.resource("lights", "1")["state"]["bri"], 1);
  EXPECT_EQ(rig.bridge.resource("groups", "2")["action"]["bri"], 254);
}

TEST(HueControl, AChangeTheBridgeRefusesFailsWithItsReason) {
  HueRig rig;
  rig.pairInState();
  // The bridge's own reason follows a lead that names what was attempted. There is no light or
  // room 9 on the rig.
  EXPECT_EQ(rig.outcome("hue_toggle_light", {{"lightId", "9"}, {"on", true}}),
            "Failed to toggle light: resource, /lights/9, not available");
  EXPECT_EQ(rig.outcome("hue_set_brightness", {{"lightId", "9"}, {"brightness", 5}}),
            "Failed to set brightness: resource, /lights/9, not available");
  EXPECT_EQ(rig.outcome("hue_set_color", {{"lightId", "9"}, {"hueDegrees", 5}, {"saturation", 5}}),
            "Failed to set color: resource, /lights/9, not available");
  EXPECT_EQ(rig.outcome("hue_toggle_room", {{"roomId", "9"}, {"on", true}}),
            "Failed to toggle room: resource, /groups/9, not available");
  EXPECT_EQ(rig.outcome("hue_set_room_brightness", {{"roomId", "9"}, {"brightness", 5}}),
            "Failed to set room brightness: resource, /groups/9, not available");

  // A dimmable light has no colour: the bridge switches it on but refuses the colour, which fails.
  EXPECT_EQ(rig.outcome("hue_set_color", {{"lightId", "2"}, {"hueDegrees", 5}, {"saturation", 5}}),
            "Failed to set color: parameter, hue, not available");
  // The failure does not undo the part that the bridge accepted.
  EXPECT_EQ(rig.bridge.resource("lights", "2")["state"]["on"], true);
  // Two refusals in one answer: the first of them becomes the reason and the second is not added.
  rig.bridge.answer(
      "PUT", "/api/" + rig.user + "/lights/2/state", 200,
      R"([{"error":{"type":6,"address":"/lights/2/state/hue","description":"parameter, hue, not available"}},)"
      R"({"error":{"type":6,"address":"/lights/2/state/sat","description":"parameter, sat, not available"}}])");
  EXPECT_EQ(rig.outcome("hue_set_color", {{"lightId", "2"}, {"hueDegrees", 5}, {"saturation", 5}}),
            "Failed to set color: parameter, hue, not available");

  // Ids travel percent-encoded: they cannot reach another resource.
  rig.bridge.clearRequests();
  // The slash leaves as %2F, so the bridge looks for a light with this odd name and finds none.
  // The reason shows the id decoded again.
  EXPECT_EQ(rig.outcome("hue_toggle_light", {{"lightId", "../groups/1"}, {"on", true}}),
            "Failed to toggle light: resource, /lights/../groups/1, not available");
  // Encoding would not change an id made of dots, so it is refused before a request is made.
  EXPECT_EQ(rig.outcome("hue_toggle_light", {{"lightId", ".."}, {"on", true}}),
            R"(Failed to toggle light: ".." is not a valid id)");
  EXPECT_EQ(rig.outcome("hue_activate_scene", {{"sceneId", "s"}, {"groupId", "."}}),
            R"(Failed to activate scene: "." is not a valid id)");
  // One request in total: the light with the encoded id. The two dot ids sent nothing.
  EXPECT_EQ(rig.seen(),
            std::vector<std::string>{"PUT /api/" + rig.user + R"(/lights/..%2Fgroups%2F1/state {"on":true})"});
}

TEST(HueControl, PercentagesBeyondTheScaleAreRefusedByTheCommands) {
  HueRig rig;
  rig.pairInState();
  struct Case {
    const char* command;
    Json args;
    std::string outcome;
  };
  // The hue has no such limit: another test sends 720 degrees and succeeds. The message repeats
  // the number that was given.
  const Case cases[] = {
      {"hue_set_brightness", {{"lightId", "1"}, {"brightness", 101}}, "Brightness must be 0 to 100 % (got 101 %)"},
      {"hue_set_brightness", {{"lightId", "1"}, {"brightness", 255}}, "Brightness must be 0 to 100 % (got 255 %)"},
      {"hue_set_room_brightness", {{"roomId", "2"}, {"brightness", 200}}, "Brightness must be 0 to 100 % (got 200 %)"},
      {"hue_set_color",
       {{"lightId", "3"}, {"hueDegrees", 180}, {"saturation", 101}},
       "Saturation must be 0 to 100 % (got 101 %)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rig.outcome(c.command, c.args), c.outcome) << c.args.dump();
  // The check comes before the request, so the lights keep their state.
  EXPECT_TRUE(rig.bridge.requests().empty());

  // The edges of the scale still go through.
  EXPECT_EQ(rig.outcome("hue_set_brightness", {{"lightId", "1"}, {"brightness", 100}}), "ok: null");
  EXPECT_EQ(rig.outcome("hue_set_color", {{"lightId", "3"}, {"hueDegrees", 0}, {"saturation", 0}}), "ok: null");
  // Two requests, one for each accepted command, show that neither 0 nor 100 is caught by the
  // limit.
  EXPECT_EQ(rig.bridge.requests().size(), 2u);
}

TEST(HueControl, AnAnswerWithAnyRefusedItemFailsTheChange) {
  HueRig rig;
  rig.pairInState();
  // What a bridge answers to a value beyond its scale: "on" applied, "bri" refused, all in a 200.
  const std::string partly =
      R"([{"success":{"/lights/1/state/on":true}},)"
      R"({"error":{"type":7,"address":"/lights/1/state/bri","description":"invalid value, 255, for parameter, bri"}}])";
  // Both commands get the same mixed answer, to show that the check does not depend on which
  // change was sent.
  for (const auto& [command, args, failure] :
       {std::tuple{"hue_set_brightness", Json{{"lightId", "1"}, {"brightness", 40}}, "Failed to set brightness: "},
        std::tuple{"hue_toggle_light", Json{{"lightId", "1"}, {"on", true}}, "Failed to toggle light: "}}) {
    // The status is 200 and the first item is a success, so looking at either one alone would
    // report the change as done.
    rig.bridge.answer("PUT", "/api/" + rig.user + "/lights/1/state", 200, partly);
    EXPECT_EQ(rig.outcome(command, args), std::string(failure) + "invalid value, 255, for parameter, bri") << command;
  }
  // The helper below reads its pairing from the file and would not find the one in the shared
  // state.
  rig.pairInFile();
  rig.bridge.answer("PUT", "/api/" + rig.user + "/lights/1/state", 200, partly);
  EXPECT_EQ(HueRig::outcome(run(hue::set_brightness_direct("1", 40))),
            "Failed to set brightness: invalid value, 255, for parameter, bri");
  // The success items alone are a success.
  rig.bridge.answer("PUT", "/api/" + rig.user + "/lights/1/state", 200,
                    R"([{"success":{"/lights/1/state/on":true}},{"success":{"/lights/1/state/bri":102}}])");
  // 40 % is 101.2 + 1 = 102.2 on the bridge's scale, hence the 102 in the answer.
  EXPECT_EQ(HueRig::outcome(run(hue::set_brightness_direct("1", 40))), "ok");
}

TEST(HueHelpers, TakeAPercentageBeyondTheScaleAsTheFullScale) {
  HueRig rig;
  rig.pairInFile();
  LogCapture logs;
  // The page's command refuses such a value, while the helper cuts it to 100 % and goes on.
  // Converting 150 directly would give 255, one above the 254 that full brightness has.
  EXPECT_EQ(HueRig::outcome(run(hue::set_brightness_direct("3", 150))), "ok");
  EXPECT_EQ(HueRig::outcome(run(hue::set_color_direct("1", 240, 255))), "ok");
  // Exactly 100 % is on the scale, so this call adds no warning to the log.
  EXPECT_EQ(HueRig::outcome(run(hue::set_color_direct("1", 120, 100))), "ok");
  const auto user = rig.user;
  EXPECT_EQ(rig.seen(),
            (std::vector<std::string>{"PUT /api/" + user + R"(/lights/3/state {"bri":254,"on":true})",
                                      "PUT /api/" + user + R"(/lights/1/state {"hue":43690,"on":true,"sat":254})",
                                      "PUT /api/" + user + R"(/lights/1/state {"hue":21845,"on":true,"sat":254})"}));
  // The warning comes before the change and has the number asked for; the line after it has the
  // percentage used.
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{"💡 [Hue] Brightness 150% for light 3 is above 100%, using 100%",
                                                    "💡 [Hue] Light 3 brightness set to 100%",
                                                    "💡 [Hue] Saturation 255% for light 1 is above 100%, using 100%",
                                                    "💡 [Hue] Light 1 color set to hue=240, sat=100",
                                                    "💡 [Hue] Light 1 color set to hue=120, sat=100"}));
  // The rig took the value, which shows that it was not just sent but also accepted.
  EXPECT_EQ(rig.bridge.resource("lights", "3")["state"]["bri"], 254);
}

TEST(HueHelpers, ReadTheSavedPairingOnEveryCall) {
  HueRig rig;
  // Pairs in the shared state alone, which the helpers do not look at, so they report that no
  // credentials are saved.
  rig.pairInState();
  EXPECT_EQ(HueRig::outcome(run(hue::set_color_direct("1", 240, 100))), "No saved Hue credentials found");
  EXPECT_EQ(HueRig::outcome(run(hue::toggle_light_direct("1", true))), "No saved Hue credentials found");
  EXPECT_EQ(HueRig::outcome(run(hue::set_brightness_direct("1", 10))), "No saved Hue credentials found");
  EXPECT_EQ(HueRig::outcome(run(hue::get_light_state_direct("1"))), "No saved Hue credentials found");
  EXPECT_EQ(HueRig::outcome(run(hue::activate_scene_internal("relax01", "1"))), "No saved Hue credentials found");
  EXPECT_TRUE(rig.bridge.requests().empty());

  // From here on the same calls succeed with no other step in between, so the file is read when a
  // helper is called.
  rig.pairInFile();
  LogCapture logs;
  EXPECT_EQ(HueRig::outcome(run(hue::set_color_direct("1", 240, 100))), "ok");
  EXPECT_EQ(HueRig::outcome(run(hue::toggle_light_direct("2", true))), "ok");
  EXPECT_EQ(HueRig::outcome(run(hue::set_brightness_direct("3", 50))), "ok");
  const auto user = rig.user;
  // 240 degrees are two thirds of 65535, which is 43690.
  EXPECT_EQ(rig.seen(),
            (std::vector<std::string>{"PUT /api/" + user + R"(/lights/1/state {"hue":43690,"on":true,"sat":254})",
                                      "PUT /api/" + user + R"(/lights/2/state {"on":true})",
                                      "PUT /api/" + user + R"(/lights/3/state {"bri":128,"on":true})"}));
  // These lines carry a tag that the page's commands leave out, so the log tells the two routes
  // apart.
  EXPECT_EQ(logs.lines(),
            (std::vector<std::string>{"💡 [Hue] Light 1 color set to hue=240, sat=100", "💡 [Hue] Light 2 turned on",
                                      "💡 [Hue] Light 3 brightness set to 50%"}));

  // The 50 % set above was stored as 128; 128 of 254 is 50.4, which reads back as 50.
  EXPECT_EQ(
      HueRig::outcome(run(hue::get_light_state_direct("3"))),
      R"(ok: {"id":"3","name":"Shelf strip","on":true,"brightness":50,"hue":46920,"saturation":254,"reachable":true,"light_type":"Extended color light"})");
  EXPECT_EQ(HueRig::outcome(run(hue::get_light_state_direct("9"))),
            "Failed to get light state: resource, /lights/9, not available");
  EXPECT_EQ(HueRig::outcome(run(hue::toggle_light_direct("9", false))),
            "Failed to toggle light: resource, /lights/9, not available");
  // A bare number is valid JSON, so it does not fail: the light comes back with the id asked for
  // and the fallback values.
  rig.bridge.answer("GET", "/api/" + user + "/lights/4", 200, "42");
  EXPECT_EQ(
      HueRig::outcome(run(hue::get_light_state_direct("4"))),
      R"(ok: {"id":"4","name":"Unknown","on":false,"brightness":100,"hue":null,"saturation":null,"reachable":false,"light_type":"Unknown"})");
  // Broken JSON does fail, unlike the number above.
  rig.bridge.answer("GET", "/api/" + user + "/lights/5", 200, "{");
  // The first 32 characters are the fixed lead; the parser's own message follows and is not
  // compared.
  EXPECT_EQ(HueRig::outcome(run(hue::get_light_state_direct("5"))).substr(0, 32), "Failed to parse light response: ");

  // Forgetting the bridge takes effect on the next call.
  EXPECT_EQ(rig.outcome("hue_disconnect"), "ok: null");
  EXPECT_EQ(HueRig::outcome(run(hue::toggle_light_direct("2", false))), "No saved Hue credentials found");
}

TEST(HueHelpers, ABridgeThatNeverAnswersRunsIntoTheirTimeOuts) {
  HueRig rig;
  rig.pairInFile();
  // Has to come before the calls, so that they all meet the silent bridge.
  rig.bridge.stall();
  // All at once: each is waiting on its own time-out.
  auto color = hue::set_color_direct("1", 1, 1);
  auto toggle = hue::toggle_light_direct("1", true);
  auto brightness = hue::set_brightness_direct("1", 1);
  auto state = hue::get_light_state_direct("1");
  auto scene = hue::activate_scene_internal("relax01", "1");
  // This one is waited for first while the others keep running, so the test takes about as long as
  // the longest wait, not the sum of 35 seconds.
  auto late = run(hue::toggle_light_direct("2", false));
  ASSERT_FALSE(late);
  // The kind lets a caller tell a time-out from a refusal without reading the text.
  EXPECT_EQ(late.error().kind, core::ErrorKind::TimedOut);
  EXPECT_EQ(HueRig::outcome(run(std::move(color))), "Failed to set color: no answer within 5 seconds");
  EXPECT_EQ(HueRig::outcome(run(std::move(toggle))), "Failed to toggle light: no answer within 5 seconds");
  EXPECT_EQ(HueRig::outcome(run(std::move(brightness))), "Failed to set brightness: no answer within 5 seconds");
  EXPECT_EQ(HueRig::outcome(run(std::move(state))), "Failed to get light state: no answer within 5 seconds");
  // Recalling a scene is given ten seconds, twice as long as the other calls.
  EXPECT_EQ(HueRig::outcome(run(std::move(scene))), "Failed to activate scene: no answer within 10 seconds");
}

TEST(HueControl, ABridgeThatNeverAnswersFailsThePagesCommandsWithinTheirOwnTimeOuts) {
  HueRig rig;
  rig.pairInState();
  rig.bridge.stall();
  // This variable has the name of the namespace. The calls below still work, because a name in
  // front of :: is not looked up among variables.
  auto& hue = rig.core.record<hue::SharedState>();
  // All at once: each waits on its own time-out, not on the HTTP client's 30 seconds of silence.
  auto toggle = hue::hue_toggle_light("1", true, hue);
  auto brightness = hue::hue_set_brightness("1", 50, hue);
  auto room = hue::hue_toggle_room("1", false, hue);
  auto roomBrightness = hue::hue_set_room_brightness("1", 50, hue);
  auto lights = hue::hue_get_lights(hue);
  auto scene = hue::hue_activate_scene("relax01", "1", hue);
  // The tasks are run here, one after the other in the order written, but their time-outs have
  // been counting since the calls above.
  const std::pair<std::string, std::string> outcomes[] = {
      {HueRig::outcome(run(std::move(toggle))), "Failed to toggle light: no answer within 5 seconds"},
      {HueRig::outcome(run(std::move(brightness))), "Failed to set brightness: no answer within 5 seconds"},
      {HueRig::outcome(run(std::move(room))), "Failed to toggle room: no answer within 5 seconds"},
      {HueRig::outcome(run(std::move(roomBrightness))), "Failed to set room brightness: no answer within 5 seconds"},
      {HueRig::outcome(run(std::move(lights))), "Failed to get lights: no answer within 5 seconds"},
      // A scene recall waits as long as a redemption's recall of the same scene.
      {HueRig::outcome(run(std::move(scene))), "Failed to activate scene: no answer within 10 seconds"},
  };
  for (const auto& [got, expected] : outcomes) {
    EXPECT_EQ(got, expected);
    // The user name is part of the request path and lets its holder control the bridge, so it must
    // not slip into an error text.
    EXPECT_EQ(got.find(rig.user), std::string::npos);
  }
}

TEST(HueScenes, ListsScenesByNameByteByByte) {
  HueRig rig;
  rig.pairInState();
  EXPECT_EQ(rig.outcome("hue_get_scenes"),
            R"(ok: [{"id":"focus02","name":"Focus","group":"2"},{"id":"relax01","name":"Relax","group":"1"}])");
  // The names come in another order than the ids, and some entries lack a group, have one of the
  // wrong type or are no object.
  rig.bridge.setResources("scenes", Json::parse(R"({
    "s1": {"name": "beta", "group": "1"},
    "s2": {"name": "alpha"},
    "s3": {"name": "Alpha", "group": 3},
    "s4": {"name": 12, "group": "2"},
    "s5": "not a scene",
    "s6": {"name": "al"}
  })"));
  // Upper-case letters come before lower-case ones byte by byte, so Alpha and Unknown stand before
  // al, and al before alpha, which it begins. s4 and s5 share the fallback name and keep their
  // order. A group given as a number reads as null, and an entry that is plain text is still
  // listed.
  EXPECT_EQ(rig.outcome("hue_get_scenes"),
            R"(ok: [{"id":"s3","name":"Alpha","group":null},{"id":"s4","name":"Unknown","group":"2"},)"
            R"({"id":"s5","name":"Unknown","group":null},{"id":"s6","name":"al","group":null},)"
            R"({"id":"s2","name":"alpha","group":null},{"id":"s1","name":"beta","group":"1"}])");
  rig.bridge.setResources("scenes", Json::object());
  EXPECT_EQ(rig.outcome("hue_get_scenes"), "ok: []");
}

TEST(HueScenes, RecallsASceneOnAGroup) {
  HueRig rig;
  rig.pairInState();
  LogCapture logs;
  EXPECT_EQ(rig.outcome("hue_activate_scene", {{"sceneId", "relax01"}, {"groupId", "1"}}), "ok: null");
  // An empty group id stands for group 0, as the second request below shows.
  EXPECT_EQ(rig.outcome("hue_activate_scene", {{"sceneId", "focus02"}, {"groupId", ""}}), "ok: null");
  EXPECT_EQ(rig.seen(), (std::vector<std::string>{"PUT /api/" + rig.user + R"(/groups/1/action {"scene":"relax01"})",
                                                  "PUT /api/" + rig.user + R"(/groups/0/action {"scene":"focus02"})"}));
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{"Activated scene relax01", "Activated scene focus02"}));
  // Light 2 is off when the rig starts, so its being on shows that the recall reached the lights
  // and not just the group.
  EXPECT_EQ(rig.bridge.resource("lights", "2")["state"]["bri"], 144);
  EXPECT_EQ(rig.bridge.resource("lights", "2")["state"]["on"], true);

  // The bridge words an unknown scene and an unknown group differently, and both reasons are
  // passed on unchanged.
  EXPECT_EQ(rig.outcome("hue_activate_scene", {{"sceneId", "nope"}, {"groupId", "1"}}),
            "Failed to activate scene: invalid value, nope, for parameter, scene");
  EXPECT_EQ(rig.outcome("hue_activate_scene", {{"sceneId", "relax01"}, {"groupId", "9"}}),
            "Failed to activate scene: resource, /groups/9, not available");
}

TEST(HueScenes, TheRedemptionsRecallUsesTheSavedPairing) {
  HueRig rig;
  rig.pairInFile();
  LogCapture logs;
  // The helper turns an empty group id into 0 just as the page's command does.
  EXPECT_EQ(HueRig::outcome(run(hue::activate_scene_internal("focus02", ""))), "ok");
  EXPECT_EQ(rig.seen(), std::vector<std::string>{"PUT /api/" + rig.user + R"(/groups/0/action {"scene":"focus02"})"});
  // The log has the group that was used, 0, not the empty id that was passed in.
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"💡 [Hue] Activated scene focus02 on group 0"});

  // A scene the bridge does not have is no success, so the redemption is not fulfilled.
  EXPECT_EQ(HueRig::outcome(run(hue::activate_scene_internal("gone", "1"))),
            "Failed to activate scene: invalid value, gone, for parameter, scene");
  // This answer is no JSON, so the reason is built from the status and the raw body.
  rig.bridge.answer("PUT", "/api/" + rig.user + "/groups/2/action", 404, "no such group");
  auto refused = run(hue::activate_scene_internal("focus02", "2"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Failed to activate scene: 404 Not Found - no such group");
  // A 404 from the HTTP layer counts as Refused and keeps its status, so callers must not expect
  // NotFound for it.
  EXPECT_EQ(refused.error().kind, core::ErrorKind::Refused);
  EXPECT_EQ(refused.error().status, 404);
  auto missing = run(hue::activate_scene_internal("focus02", "9"));
  ASSERT_FALSE(missing);
  // NotFound comes from the bridge's own error item about a missing group, even though its text
  // reads much like a refusal.
  EXPECT_EQ(missing.error().kind, core::ErrorKind::NotFound);
}

}  // namespace
