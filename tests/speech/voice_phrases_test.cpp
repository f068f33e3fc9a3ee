// The built-in voice phrases: the listening flags, the phrase table and the actions, carried out
// against the loopback obs-websocket fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/obs/io_model.h"
#include "peers/obs/state.h"
#include "support/obs_fixture.h"

namespace {

using core::json::Json;
using testing_support::call;

// Joins the fake OBS to a model of its inputs and outputs, so that stream and mute requests change
// a state which later requests and the tests can see.
class VoicePhrases : public testing_support::ObsTest {
 protected:
  void SetUp() override {
    ObsTest::SetUp();
    fake.scenes = {"Main", "BRB"};
    model.inputs = fakes::typicalInputs();
    // The fake answers from this very model and not from a copy. A test may change `model`
    // afterwards and the next answer follows it.
    model.install(fake);
  }
  // Dumps the value back to JSON text, so a null and an empty string stay apart as `null` and
  // `""`.
  std::string lastCommand() {
    return core::json::dump(core::json::parse(command("get_voice_status").json)->at("last_command"));
  }
  // The requests the fake received from now on.
  std::vector<std::string> requestsSince(std::size_t from) const {
    // `from` is the number of requests before the command under test. A request without data is
    // written as null, which gives "StartStream null".
    std::vector<std::string> out;
    for (std::size_t i = from; i < fake.requests.size(); ++i)
      out.push_back(fake.requests[i].type + " " + core::json::dump(fake.requests[i].data.value_or(nullptr)));
    return out;
  }

  fakes::ObsIoModel model;
};

// The enabled and listening flags are separate. Switching voice off refuses a new start but leaves
// a running listen as it was, until stop_listening ends it.
TEST_F(VoicePhrases, TheFlagsAndTheListAnswerAsTheyAre) {
  EXPECT_EQ(command("get_voice_status").json,
            R"({"enabled":true,"listening":false,"wake_word":"Hey Divede","last_command":null})");
  // This true means that the call succeeded and is not the listening flag, since stop_listening
  // answers true as well.
  EXPECT_EQ(command("start_listening").json, "true");
  EXPECT_EQ(command("set_voice_enabled", {{"enabled", false}}).json, "false");
  EXPECT_EQ(command("start_listening").json, R"("Voice recognition is not enabled")");
  EXPECT_EQ(command("get_voice_status").json,
            R"({"enabled":false,"listening":true,"wake_word":"Hey Divede","last_command":null})");
  EXPECT_EQ(command("stop_listening").json, "true");
  // Stopping twice is no error.
  EXPECT_EQ(command("stop_listening").json, "true");
  EXPECT_EQ(command("get_voice_status").json,
            R"({"enabled":false,"listening":false,"wake_word":"Hey Divede","last_command":null})");
  // The five rows are what the page shows and not the full phrase table: process_voice_command
  // also takes others, such as "be right back".
  EXPECT_EQ(command("get_voice_commands").json,
            R"([{"id":"1","trigger":"switch to brb","action":"Switch to BRB scene","enabled":true},)"
            R"({"id":"2","trigger":"go live","action":"Start streaming","enabled":true},)"
            R"({"id":"3","trigger":"dim the lights","action":"Set lights to 30%","enabled":true},)"
            R"({"id":"4","trigger":"switch to main","action":"Switch to Main scene","enabled":true},)"
            R"({"id":"5","trigger":"mute","action":"Mute microphone","enabled":true}])");
}

// The text after the wake phrase is lower-cased, cut free of outer blanks and searched row by row
// for a phrase anywhere inside it. Word borders do not count: "commute" contains "mute", and "hey
// streamer" leaves "er go live". "unmute" contains "mute" too, so its row has to come first in the
// table. Words before the wake phrase are not searched.
TEST_F(VoicePhrases, TheFirstRowWithAPhraseInsideTheWordsAfterTheWakePhraseGivesTheAction) {
  const struct {
    const char* transcript;
    const char* action;
    const char* lastCommand;
  } cases[] = {
      {"hey stream be right back", R"("switch_scene:BRB")", R"("be right back")"},
      {"HEY STREAM Switch To BRB", R"("switch_scene:BRB")", R"("switch to brb")"},
      {"Hey stream, go to main please", R"("switch_scene:Main")", R"(", go to main please")"},
      {"hey stream starting soon", R"("switch_scene:Starting")", R"("starting soon")"},
      {"hey stream ending soon", R"("switch_scene:Ending")", R"("ending soon")"},
      {"hey stream go live and dim the lights", R"("obs:start_divede")", R"("go live and dim the lights")"},
      {"hey streamer go live", R"("obs:start_divede")", R"("er go live")"},
      {"hey stream end stream", R"("obs:stop_divede")", R"("end stream")"},
      {"hey stream unmute", R"("obs:unmute_mic")", R"("unmute")"},
      {"hey stream commute", R"("obs:mute_mic")", R"("commute")"},
      {"hey stream dim lights", R"("hue:set_brightness:30")", R"("dim lights")"},
      {"hey stream lights on", R"("hue:set_brightness:100")", R"("lights on")"},
      {"hey stream turn off lights", R"("hue:set_brightness:0")", R"("turn off lights")"},
      {"hey stream sing a song", "null", R"("sing a song")"},
      {"dim the lights hey stream", "null", R"("")"},
      {"no wake phrase: go live", "null", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command("process_voice_command", {{"transcript", c.transcript}}).json, c.action) << c.transcript;
    // The words are remembered even if no phrase fits, as "sing a song" shows. The action alone
    // does not tell what was heard.
    EXPECT_EQ(lastCommand(), c.lastCommand) << c.transcript;
  }
}

// Actions are split at colons, and a part beyond those needed is ignored, as in
// "switch_scene:Main:extra". The rows run in order against one model: the second start fails
// because the first left the stream running. An empty scene name is still sent and refused by OBS,
// while a missing one is refused before anything is sent.
TEST_F(VoicePhrases, ActionsGoToOBSAndAnswerASentence) {
  connected();
  const struct {
    const char* action;
    bool ok;
    std::string answer;
    std::vector<std::string> requests;
  } cases[] = {
      {"switch_scene:BRB", true, "Switched to BRB scene", {R"(SetCurrentProgramScene {"sceneName":"BRB"})"}},
      {"switch_scene:Main:extra", true, "Switched to Main scene", {R"(SetCurrentProgramScene {"sceneName":"Main"})"}},
      {"switch_scene:",
       false,
       "Failed to switch scene: OBS error (600): No source was found by the name of ``.",
       {R"(SetCurrentProgramScene {"sceneName":""})"}},
      {"switch_scene", false, "No scene specified", {}},
      {"obs:start_divede", true, "Started streaming", {"StartStream null"}},
      {"obs:start_divede", false, "Failed to toggle stream: OBS error (500): Unknown error", {"StartStream null"}},
      {"obs:stop_divede", true, "Stopped streaming", {"StopStream null"}},
      {"obs:mute_mic", true, "Microphone muted", {R"(SetInputMute {"inputName":"Mic/Aux","inputMuted":true})"}},
      {"obs:unmute_mic", true, "Microphone unmuted", {R"(SetInputMute {"inputName":"Mic/Aux","inputMuted":false})"}},
      {"obs", false, "Unknown OBS action", {}},
      {"obs:dance", false, "Unknown OBS action", {}},
      {"hue:set_brightness:30", true, "Set lights to 30%", {}},
      {"hue:set_brightness", false, "No brightness specified", {}},
      {"hue:on", false, "Unknown Hue action", {}},
      {"play", false, "Unknown action type: play", {}},
  };
  for (const auto& c : cases) {
    // Taken before the command, so that just the requests of this row are compared. An empty list
    // proves that nothing was sent.
    const auto from = fake.requests.size();
    const auto reply = command("execute_voice_action", {{"action", c.action}});
    EXPECT_EQ(reply.ok, c.ok) << c.action;
    // Sentences and errors both come back as one JSON string, so the same comparison serves rows
    // that succeed and rows that fail.
    EXPECT_EQ(reply.json, core::json::dump(Json(c.answer))) << c.action;
    EXPECT_EQ(requestsSince(from), c.requests) << c.action;
  }
  // The end state follows from the rows: Main was the last switch accepted, the stream was stopped
  // again and the microphone was unmuted last.
  EXPECT_EQ(fake.programScene, "Main");
  EXPECT_FALSE(model.streaming);
  EXPECT_FALSE(model.inputs[0].muted);

  // The first typical input is the microphone. With it gone the request still names "Mic/Aux", and
  // the refusal from OBS is passed on with its code.
  model.inputs.erase(model.inputs.begin());
  EXPECT_EQ(command("execute_voice_action", {{"action", "obs:mute_mic"}}).json,
            R"("Failed to set microphone mute: OBS error (600): No source was found by the name of `Mic/Aux`.")");
}

// There is no connected() here. Each action must be refused before it is sent, and the program's
// own record must not claim a stream or a scene that OBS never confirmed.
TEST_F(VoicePhrases, WithoutOBSNothingIsSentAndNothingIsRecordedAsDone) {
  for (const char* action : {"obs:start_divede", "obs:stop_divede", "obs:mute_mic", "switch_scene:BRB"})
    EXPECT_EQ(command("execute_voice_action", {{"action", action}}).json, R"("OBS is not connected")") << action;
  const auto obs = core.record<obs::SharedState>().snapshot();
  EXPECT_FALSE(obs.streaming);
  EXPECT_FALSE(obs.current_scene);
  EXPECT_EQ(command("get_divede_status").json, R"("OBS is not connected")");
  // Covers the status question as well as the four actions.
  EXPECT_TRUE(fake.requests.empty());
}

}  // namespace
