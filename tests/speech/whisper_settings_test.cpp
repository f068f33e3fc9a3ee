/*
 * Checks how the whisper settings are read from and saved to their JSON file. Some tests go
 * through the program's named commands, with JSON text both ways, and others call the whisper
 * functions directly, so both routes are held to the same record. The tests that touch the file
 * create a TempHome before anything else, and the path is looked up after that. Replies and file
 * contents are compared as exact text, so key order and spacing count as part of the format.
 */
#include <gtest/gtest.h>

#include "app/program.h"
#include "features/whisper/settings.h"
#include "core/folders.h"
#include "support/support.h"

using testing_support::call;
using testing_support::put;
using testing_support::slurp;

namespace {

namespace fs = std::filesystem;

fs::path settingsFile() { return core::folders::appSupport() / "whisper_settings.json"; }

// The exact bytes a save of default values must leave, compared in two tests. The raw string ends
// right at the closing brace, hence no final newline. A changed default must be changed here and
// in the one-line reply of the first test.
const char* kDefaultsFile = R"({
  "model_size": "small",
  "language": "en",
  "translate_to_english": false,
  "dictation_hotkey": "Backquote",
  "subtitle_enabled": false,
  "auto_load_model": false,
  "voice_commands_enabled": false,
  "wake_word": "Hey stream",
  "subtitle_model_size": "distil-medium.en",
  "model_dir": null
})";

TEST(WhisperSettings, NoFileGivesTheDefaultRecordAndMakesOnlyTheFolder) {
  testing_support::TempHome home;
  app::Program core;
  auto reply = call(core, "get_whisper_settings");
  ASSERT_TRUE(reply.ok) << reply.json;
  // The reply is compact while the file is indented, but both have the same keys in the same
  // order. An unset folder appears as null instead of being left out.
  EXPECT_EQ(reply.json,
            R"({"model_size":"small","language":"en","translate_to_english":false,"dictation_hotkey":"Backquote",)"
            R"("subtitle_enabled":false,"auto_load_model":false,"voice_commands_enabled":false,)"
            R"("wake_word":"Hey stream","subtitle_model_size":"distil-medium.en","model_dir":null})");
  EXPECT_TRUE(fs::is_directory(core::folders::appSupport()));
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST(WhisperSettings, TheFiveOptionalKeysFallBack) {
  testing_support::TempHome home;
  // Leaves out the last five keys of the record and adds an unknown one, whose array value must
  // not disturb the read.
  put(settingsFile(), R"({"model_size": "tiny", "language": "de", "translate_to_english": true,
                          "dictation_hotkey": "F8", "subtitle_enabled": true, "unknown": [1, 2]})");
  auto read = whisper::get_whisper_settings();
  ASSERT_TRUE(read) << read.error();
  whisper::WhisperSettings expected;
  expected.model_size = "tiny";
  expected.language = "de";
  expected.translate_to_english = true;
  expected.dictation_hotkey = "F8";
  expected.subtitle_enabled = true;
  EXPECT_EQ(*read, expected);
  // The comparison above takes its defaults from the record itself, so it would still pass if one
  // changed; these literals pin the values.
  EXPECT_EQ(read->wake_word, "Hey stream");
  EXPECT_EQ(read->subtitle_model_size, "distil-medium.en");
  EXPECT_EQ(read->model_dir, std::nullopt);
}

TEST(WhisperSettings, FilesThatDoNotFitFailEveryReadWithTheReason) {
  // Lacks "language" and "dictation_hotkey", so that a case can omit, repeat or mistype them. In
  // the second case "en" is followed by "fr", and the read fails instead of letting the last value
  // win.
  const std::string required = R"("model_size": "small", "translate_to_english": false, "subtitle_enabled": false)";
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {"{" + required + R"(, "language": "en"})", "missing field `dictation_hotkey`"},
      {"{" + required + R"(, "language": "en", "dictation_hotkey": "F8", "language": "fr"})",
       "duplicate field `language`"},
      {"{" + required + R"(, "language": true, "dictation_hotkey": "F8"})",
       "invalid type: boolean `true`, expected a string"},
      {"{" + required + R"(, "language": "en", "dictation_hotkey": "F8", "model_dir": 5})",
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing_support::TempHome home;
    put(settingsFile(), c.file);
    app::Program core;
    // The second attempt shows that a failure isn't replaced by defaults on the next read.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto reply = call(core, "get_whisper_settings");
      EXPECT_FALSE(reply.ok);
      // An error travels as a JSON string too, so the expected text needs the same quoting.
      EXPECT_EQ(reply.json, core::json::dump("Failed to parse whisper settings: " + c.reason));
    }
    EXPECT_EQ(slurp(settingsFile()), c.file) << "a failed read changes nothing";
  }
}

TEST(WhisperSettings, SaveWritesTheTenKeysInOrderWithoutAFinalNewline) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  // Unknown keys of the argument are dropped; a missing "model_dir" clears the custom folder.
  auto reply = call(core, "save_whisper_settings",
                    R"({"settings":{"model_size":"small","language":"en","translate_to_english":false,)"
                    R"("dictation_hotkey":"Backquote","subtitle_enabled":false,"extra":1}})");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  // Five known keys were sent and ten are written; the other five come from the defaults.
  EXPECT_EQ(slurp(settingsFile()), kDefaultsFile);
  EXPECT_TRUE(logs.contains("[Whisper] Settings saved"));

  whisper::WhisperSettings custom;
  // The accented letter checks that text beyond ASCII survives the round trip.
  custom.model_dir = "/models/é";
  custom.wake_word = "Okay bird";
  ASSERT_TRUE(whisper::save_whisper_settings(custom));
  auto back = whisper::get_whisper_settings();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, custom);
}

TEST(WhisperSettings, AnArgumentThatDoesNotFitIsRefusedAndNothingIsWritten) {
  testing_support::TempHome home;
  app::Program core;
  auto reply = call(core, "save_whisper_settings", R"({"settings":{"model_size":"small"}})");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.json.find("missing field `language`"), std::string::npos) << reply.json;
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST(WhisperSettings, ASaveOverABrokenFileKeepsItAside) {
  testing_support::TempHome home;
  put(settingsFile(), "{not json");
  ASSERT_FALSE(whisper::get_whisper_settings());
  // The empty braces make a default record, which is why the new file must equal kDefaultsFile.
  ASSERT_TRUE(whisper::save_whisper_settings({}));
  EXPECT_EQ(slurp(settingsFile()), kDefaultsFile);
  const auto kept = testing_support::setAsideCopies(settingsFile());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(slurp(kept[0]), "{not json");
}

TEST(WhisperSettings, ComputeBackendIsTheCpu) {
  app::Program core;
  auto reply = call(core, "get_compute_backend");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, R"("CPU")");
}

}  // namespace
