// The streamer's own voice commands: their file, the wake word, the matching and the actions, with
// scene switches against the loopback obs-websocket fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "features/whisper/settings.h"
#include "features/whisper/voice_commands.h"
#include "features/whisper/voice_match.h"
#include "core/folders.h"
#include "features/whisper/state.h"
#include "support/obs_fixture.h"

namespace {

using core::json::Json;
using testing_support::call;
using testing_support::run;

// Works the path out on each call instead of keeping a constant, so a test has to put its TempHome
// up before the first use.
std::filesystem::path commandsFile() { return core::folders::appSupport() / "voice_commands.json"; }

// The built commands share the id "1", type and value. The matching cases therefore tell them
// apart by trigger, enabled flag and place in the list.
whisper::VoiceCommand command(std::string trigger, bool enabled = true) {
  return {"1", std::move(trigger), "custom", "x", enabled};
}

// The same file is read in two ways. The page gets back whatever array it saved, while matching
// goes through load_voice_commands, which refuses the whole list if one record is incomplete.
TEST(VoiceCommandFile, KeepsThePagesListWithSortedKeysAndReadsItStrictlyForMatching) {
  testing_support::TempHome home;
  app::Program core;
  // No file exists yet, and both ways of reading take that as an empty list, not as an error.
  EXPECT_EQ(call(core, "get_whisper_voice_commands").json, "[]");
  EXPECT_EQ(whisper::load_voice_commands()->size(), 0u);

  // The nested note and the bare string are not part of a command. They show that saving keeps
  // elements it does not understand, and the shuffled keys show that sorting reaches objects
  // inside arrays too.
  const auto saved = call(core, "save_whisper_voice_commands", R"({"commands":[
      {"trigger":"switch to BRB","id":"1","enabled":true,"actionValue":"BRB","actionType":"switch_scene",
       "note":{"z":1,"a":[{"b":2,"a":1}]}},
      "not even a record"]})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(saved.json, "null");
  // Keys are sorted at every depth but array elements keep their order. The text is indented by
  // two spaces and ends without a newline, and the comparison is byte for byte.
  EXPECT_EQ(testing_support::slurp(commandsFile()), R"([
  {
    "actionType": "switch_scene",
    "actionValue": "BRB",
    "enabled": true,
    "id": "1",
    "note": {
      "a": [
        {
          "a": 1,
          "b": 2
        }
      ],
      "z": 1
    },
    "trigger": "switch to BRB"
  },
  "not even a record"
])");
  EXPECT_EQ(
      call(core, "get_whisper_voice_commands").json,
      R"([{"actionType":"switch_scene","actionValue":"BRB","enabled":true,"id":"1","note":{"a":[{"a":1,"b":2}],"z":1},"trigger":"switch to BRB"},"not even a record"])");
  // The listing takes any values; matching needs every record whole.
  auto strict = whisper::load_voice_commands();
  // The first record is whole, yet the string after it fails the entire load. Nothing is skipped
  // and no partial list comes back.
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().text.starts_with("Failed to parse voice commands: invalid type: string"))
      << strict.error().text;

  // A record without `enabled` is still listed for the page. The strict load assumes no default
  // for the field and names it in the error.
  testing_support::put(commandsFile(), R"([{"id":"1","trigger":"a","actionType":"custom","actionValue":"x"}])");
  EXPECT_EQ(call(core, "get_whisper_voice_commands").json,
            R"([{"actionType":"custom","actionValue":"x","id":"1","trigger":"a"}])");
  strict = whisper::load_voice_commands();
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().text.starts_with("Failed to parse voice commands: missing field `enabled`"))
      << strict.error().text;

  // An unknown field such as `extra` is ignored. A disabled command is still loaded, because
  // leaving it out is the matcher's job and not the loader's.
  testing_support::put(
      commandsFile(),
      R"([{"id":"1","trigger":"Go Live","actionType":"custom","actionValue":"x","enabled":false,"extra":1}])");
  strict = whisper::load_voice_commands();
  ASSERT_TRUE(strict) << strict.error().text;
  ASSERT_EQ(strict->size(), 1u);
  EXPECT_EQ((*strict)[0].trigger, "Go Live");
  EXPECT_FALSE((*strict)[0].enabled);
}

// The file is damaged first, then a refused save and a good save follow in that order. The refused
// one must leave the damaged bytes in place for the good one to set aside.
TEST(VoiceCommandFile, ADamagedFileIsReportedAndSetAsideBeforeASaveAndBadArgumentsWriteNothing) {
  testing_support::TempHome home;
  app::Program core;
  testing_support::put(commandsFile(), "[{\"id\":");
  const auto listed = call(core, "get_whisper_voice_commands");
  EXPECT_FALSE(listed.ok);
  EXPECT_TRUE(listed.json.starts_with(R"("Failed to parse voice commands: )")) << listed.json;

  // Here `commands` is an object and not an array. The call fails before the file is touched, so
  // the damaged text is still there unchanged.
  EXPECT_FALSE(call(core, "save_whisper_voice_commands", R"({"commands":{"id":"1"}})").ok);
  EXPECT_EQ(testing_support::slurp(commandsFile()), "[{\"id\":");

  ASSERT_TRUE(call(core, "save_whisper_voice_commands", R"({"commands":[]})").ok);
  EXPECT_EQ(testing_support::slurp(commandsFile()), "[]");
  // Exactly one copy is made, by the save that went through. It holds the damaged bytes as they
  // were, so the streamer's old list is not lost when `[]` takes its place.
  const auto aside = testing_support::setAsideCopies(commandsFile());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing_support::slurp(aside[0]), "[{\"id\":");
}

// Text and wake word are lower-cased and the word must sit at the very start. "Hey stream, switch
// to BRB." leaves ", switch to brb.", and taking blanks and punctuation off both ends gives
// "switch to brb". Blanks inside stay, as in "go  live", while a comma within the wake phrase or a
// blank before it means no match.
TEST(VoiceCommandMatch, TheWakeWordIsAPlainPrefixOfTheLowerCasedText) {
  const struct {
    const char* text;
    const char* wake;
    // Null means that the wake word was not found. An empty string means that it was found with
    // nothing after it, and the two cases are logged differently when a command is checked.
    std::optional<std::string> command;
  } cases[] = {
      {"Hey stream, switch to BRB.", "Hey stream", "switch to brb"},
      {"Hey, stream, switch to BRB.", "Hey stream", std::nullopt},
      {" Hey stream go live", "Hey stream", std::nullopt},
      {"HEY STREAM? Go  live!", "hey stream", "go  live"},
      {"Hey stream.", "Hey stream", ""},
      {"Go live", "", "go live"},
      {"ÜBER MACHT: Szene Ä", "über macht", "szene ä"},
  };
  for (const auto& c : cases) {
    const auto spoken = whisper::spoken_command(c.text, c.wake);
    EXPECT_EQ(spoken ? std::optional(spoken->command) : std::nullopt, c.command) << c.text;
  }
  // `raw` is the rest of the text straight after the wake word, before blanks and punctuation are
  // taken off, so the comma and the full stop are still in it.
  EXPECT_EQ(whisper::spoken_command("Hey stream, go live.", "Hey stream")->raw, ", go live.");
}

// A trigger contained in the spoken words scores 1.0 and ends the search, so an earlier "switch to
// main" beats a later exact match. "golive" equals "go live" without blanks and scores 0.9, but
// the search goes on and a later 1.0 wins. Otherwise shared words count: three of the four in
// "switch to main scene" give 0.75, while three of five give 0.6, below the 0.7 needed. On a tie
// the earlier command stays, and disabled ones are passed over.
TEST(VoiceCommandMatch, ContainmentWinsAtOnceThenBlanklessThenWordShareFromSevenTenths) {
  const struct {
    const char* said;
    std::vector<whisper::VoiceCommand> commands;
    std::optional<std::size_t> index;
    float score;
  } cases[] = {
      {"main scene switch", {command("switch to main scene")}, 0, 0.75f},
      {"main scene switch", {command("switch to the main scene")}, std::nullopt, 0},
      {"go live", {command("golive")}, 0, 0.9f},
      {"go   live", {command("GO LIVE")}, 0, 1.0f},
      {"please switch to main now", {command("switch to main"), command("please switch to main now")}, 0, 1.0f},
      {"go live", {command("golive"), command("go live")}, 1, 1.0f},
      {"main scene switch", {command("switch to main scene"), command("main switch to scene")}, 0, 0.75f},
      {"main scene switch", {command("switch to the main scene"), command("switch to main scene")}, 1, 0.75f},
      {"switch to brb", {command("switch to brb", false)}, std::nullopt, 0},
      {"anything at all", {command("  ")}, 0, 1.0f},
  };
  for (const auto& c : cases) {
    const auto match = whisper::match_voice_command(c.said, c.commands);
    // Both sides are compared as optionals, so a missing match and a wrong index fail alike. The
    // score is looked at only when there is a match to read it from.
    ASSERT_EQ(match ? std::optional(match->index) : std::nullopt, c.index) << c.said;
    if (match) {
      EXPECT_FLOAT_EQ(match->score, c.score) << c.said;
    }
  }
}

// Gives each test a fake OBS with two scenes, voice commands switched on and a file with a command
// for each kind of outcome. It also counts the confirmation tones.
class VoiceCommandCheck : public testing_support::ObsTest {
 protected:
  void SetUp() override {
    ObsTest::SetUp();
    // "Nowhere" is left out on purpose, so that the second command reaches OBS and is refused
    // there.
    fake.scenes = {"Main", "BRB"};
    whisper::WhisperSettings settings;
    // Default settings have voice commands off, so without this line no spoken text would get as
    // far as the command file.
    settings.voice_commands_enabled = true;
    ASSERT_TRUE(whisper::save_whisper_settings(settings));
    // The three brightness values cover the parsing: "+075" is read as 75, "300" is out of range
    // and "-0" is refused for its form although it would be zero.
    testing_support::put(commandsFile(), R"([
      {"id":"1","trigger":"switch to BRB","actionType":"switch_scene","actionValue":"BRB","enabled":true},
      {"id":"2","trigger":"switch to nowhere","actionType":"switch_scene","actionValue":"Nowhere","enabled":true},
      {"id":"3","trigger":"lights half","actionType":"hue_control","actionValue":"+075","enabled":true},
      {"id":"4","trigger":"lights blinding","actionType":"hue_control","actionValue":"300","enabled":true},
      {"id":"5","trigger":"lights down","actionType":"hue_control","actionValue":"-0","enabled":true},
      {"id":"6","trigger":"go live","actionType":"obs_control","actionValue":"start_divede","enabled":true},
      {"id":"7","trigger":"say hello","actionType":"custom","actionValue":"hello","enabled":true},
      {"id":"8","trigger":"do magic","actionType":"teleport","actionValue":"x","enabled":true}])");
  }

  // Counts the switches that were sent, refused ones included. This tells a switch that OBS turned
  // down from one that was never tried.
  std::size_t sceneRequests() const {
    std::size_t n = 0;
    for (const auto& r : fake.requests) n += r.type == "SetCurrentProgramScene" ? 1 : 0;
    return n;
  }

  // Atomic, so the count holds whichever thread runs the callback.
  std::atomic<int> tones{0};
  // Must stay below `tones`. Members are destroyed in reverse order, so the callback is taken away
  // before the counter it adds to.
  whisper::ScopedConfirmationTone tone{core.record<whisper::State>(), [this] { ++tones; }};
};

// A spoken text counts as handled only if its action succeeded. Finding a matching command is not
// enough, as the refused scene and the bad brightness values show, and a tone belongs to success
// alone.
TEST_F(VoiceCommandCheck, ASuccessfulActionIsHandledWithATone) {
  connected();
  const struct {
    const char* text;
    bool handled;
    // A running total over the cases and not a count for one case, so the rows depend on their
    // order. The refused switch raises it to 2, and it stays there.
    std::size_t sceneRequests;
    const char* logged;
  } cases[] = {
      {"Hey stream, switch to BRB.", true, 1, "[Whisper] Switched to scene: BRB"},
      {"Hey stream, switch to nowhere.", false, 2, "[Whisper] Failed to switch scene: OBS error (600): "},
      {"Hey stream lights half", true, 2, "[Whisper] Would set Hue brightness to: 75"},
      {"Hey stream lights blinding", false, 2, "[Whisper] Invalid Hue brightness value: 300"},
      {"Hey stream lights down", false, 2, "[Whisper] Invalid Hue brightness value: -0"},
      {"Hey stream go live", false, 2, "[Whisper] Voice command: Start streaming (not yet implemented)"},
      {"Hey stream say hello", true, 2, "[Whisper] Custom command: hello"},
      {"Hey stream do magic", false, 2, "[Whisper] Unknown action type: teleport"},
      {"Hey stream, nothing like any of them", false, 2,
       "[Whisper] No matching voice command found for: 'nothing like any of them'"},
      {"Hey stream!", false, 2, "[Whisper] No command after wake word"},
      {"Switch to BRB", false, 2, "[Whisper] No wake word 'Hey stream' detected in: Switch to BRB"},
  };
  int expectedTones = 0;
  for (const auto& c : cases) {
    // A fresh capture for each case, so that a line logged by an earlier one cannot satisfy this
    // check.
    testing_support::LogCapture logs;
    EXPECT_EQ(run(whisper::check_and_execute_voice_command(core.record<whisper::State>(), c.text)), c.handled)
        << c.text;
    EXPECT_EQ(sceneRequests(), c.sceneRequests) << c.text;
    EXPECT_TRUE(logs.contains(c.logged)) << c.text;
    // Also a running total, because `tones` is never reset. A tone played for a failed action
    // would show up at once.
    expectedTones += c.handled ? 1 : 0;
    EXPECT_EQ(tones.load(), expectedTones) << c.text;
  }
  // Looked up by type and not by position, so other requests recorded before the first switch do
  // not matter.
  const auto first = std::find_if(fake.requests.begin(), fake.requests.end(),
                                  [](const auto& r) { return r.type == "SetCurrentProgramScene"; });
  ASSERT_NE(first, fake.requests.end());
  EXPECT_EQ(first->data, (Json{{"sceneName", "BRB"}}));
  // Still BRB, since the later switch to "Nowhere" was refused and changed nothing.
  EXPECT_EQ(fake.programScene, "BRB");
}

// Two ways to end up with nothing done: the setting is off, or it is on and the strict load of the
// file fails. The second half needs the setting back on, or the file would not be reached.
TEST_F(VoiceCommandCheck, NothingIsHandledWhileVoiceCommandsAreOffOrTheirFileIsBad) {
  connected();
  whisper::WhisperSettings off;
  // Replaces the settings saved by SetUp. No restart is needed, as the next check already goes by
  // them.
  ASSERT_TRUE(whisper::save_whisper_settings(off));
  EXPECT_FALSE(
      run(whisper::check_and_execute_voice_command(core.record<whisper::State>(), "Hey stream, switch to BRB.")));

  ASSERT_TRUE(whisper::save_whisper_settings([] {
    whisper::WhisperSettings s;
    s.voice_commands_enabled = true;
    // A wake word other than the default, which the spoken text below has to use in order to reach
    // the file.
    s.wake_word = "Computer";
    return s;
  }()));
  // The record lacks `enabled`, so loading fails although its trigger fits the spoken words.
  testing_support::put(commandsFile(),
                       R"([{"id":"1","trigger":"switch to BRB","actionType":"switch_scene","actionValue":"BRB"}])");
  testing_support::LogCapture logs;
  EXPECT_FALSE(run(whisper::check_and_execute_voice_command(core.record<whisper::State>(), "Computer, switch to BRB")));
  EXPECT_TRUE(logs.contains(
      "[Whisper] Failed to load voice commands: Failed to parse voice commands: missing field `enabled`"));
  // These totals cover both halves of the test, so neither the switched-off check nor the failed
  // load sent a request or played a tone.
  EXPECT_EQ(sceneRequests(), 0u);
  EXPECT_EQ(tones.load(), 0);
}

}  // namespace
