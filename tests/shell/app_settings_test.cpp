/*
 * Runs the app settings feature against a temporary home, partly through command calls as the page
 * makes them and partly through direct calls that return a result with an error text. Each test
 * makes its TempHome first, because the settings path is looked up under it. The tests pin the
 * stored file as exact text, the defaults that fill in missing keys, the checks on type and range,
 * and what is left on disk after a failure. Reading leaves the file as it was, while a save
 * replaces it and first sets aside one that does not parse.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/program.h"
#include "features/settings/app_settings.h"
#include "core/folders.h"
#include "support/support.h"

using testing_support::call;

namespace {

using testing_support::slurp;
using testing_support::put;

namespace fs = std::filesystem;

// Worked out on each call, so it follows the TempHome in force at that moment.
fs::path settingsFile() { return core::folders::appSupport() / "app_settings.json"; }

// Compared as one whole string, so key order, the two-space indent and the lack of a final newline
// all count.
const char* kDefaultsFile = R"({
  "darkMode": true,
  "reduceAnimations": true,
  "soundEffects": true,
  "voiceFeedback": true,
  "launchAtLogin": false,
  "globalPttEnabled": false,
  "globalPttHotkey": "Control+Shift+Space",
  "globalPttDuckVolume": 20,
  "globalPttMicSource": "",
  "globalPttAudioSource": "",
  "divedeResolution": "1920x1080",
  "customResolutionWidth": 1920,
  "customResolutionHeight": 1080
})";

TEST(AppSettings, MissingFileGivesTheDefaultsAndWritesNothing) {
  testing_support::TempHome home;
  app::Program core;
  auto reply = call(core, "get_app_settings");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json,
            R"({"darkMode":true,"reduceAnimations":true,"soundEffects":true,"voiceFeedback":true,)"
            R"("launchAtLogin":false,"globalPttEnabled":false,"globalPttHotkey":"Control+Shift+Space",)"
            R"("globalPttDuckVolume":20,"globalPttMicSource":"","globalPttAudioSource":"",)"
            R"("divedeResolution":"1920x1080","customResolutionWidth":1920,"customResolutionHeight":1080})");
  // Even a read creates the folder, which is why a folder that cannot be made fails the get
  // command as well as the save.
  EXPECT_TRUE(fs::is_directory(core::folders::appSupport()));
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST(AppSettings, PartialFileAndThePagesOwnKeysReadAsDefaultsPlusWhatIsThere) {
  testing_support::TempHome home;
  put(settingsFile(), R"({"darkMode": false, "pttBeepVolume": 55, "autoStartReplayBuffer": false,
                          "customResolutionHeight": 4294967295})");
  auto read = settings::get_app_settings();
  ASSERT_TRUE(read) << read.error().text;
  settings::AppSettings expected;
  expected.darkMode = false;
  // 4294967295 is 2^32 - 1, the largest value an unsigned 32-bit field holds; 4294967296 is among
  // the bad values below.
  expected.customResolutionHeight = 4294967295u;
  EXPECT_EQ(*read, expected);
}

TEST(AppSettings, SaveWritesTheThirteenKeysInOrderAndLogs) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  // The page sends its two own keys along; they are not written.
  auto reply = call(core, "save_app_settings", R"({"settings":{"pttBeepVolume":30,"autoStartReplayBuffer":true}})");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  // The argument held none of the thirteen keys, so each was filled from its default and the
  // result is the defaults file.
  EXPECT_EQ(slurp(settingsFile()), kDefaultsFile);
  EXPECT_TRUE(logs.contains("[AppSettings] Saved app settings"));

  reply = call(core, "save_app_settings", R"({"settings":{"globalPttHotkey":"Mouse4","globalPttDuckVolume":255}})");
  ASSERT_TRUE(reply.ok) << reply.json;
  reply = call(core, "get_app_settings");
  ASSERT_TRUE(reply.ok);
  auto back = core::json::parse(reply.json);
  EXPECT_EQ((*back)["globalPttHotkey"], "Mouse4");
  EXPECT_EQ((*back)["globalPttDuckVolume"], 255);
  EXPECT_EQ((*back)["darkMode"], true);
}

// One bad settings text and the reason expected for it. The reason is only the tail of the
// message, since reading the file and decoding the argument each put their own prefix before it.
struct BadValue {
  const char* json;
  const char* reason;
  bool asArgument = true;  // an argument text with a repeated key is no object to the dispatcher
};

// The same bad values fail reading the file and decoding the page's argument, with one reason.
TEST(AppSettings, BadValuesFailFromTheFileAndFromThePage) {
  // The numbers sit just outside or well beyond the ranges: u8 ends at 255, so 300 and -1 fail,
  // and u32 ends at 4294967295, so 4294967296 fails by one.
  const BadValue cases[] = {
      {R"({"globalPttDuckVolume": 300})", "invalid value: integer `300`, expected u8"},
      {R"({"globalPttDuckVolume": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"customResolutionWidth": -1920})", "invalid value: integer `-1920`, expected u32"},
      {R"({"customResolutionHeight": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"customResolutionWidth": 1280.5})", "invalid type: floating point `1280.5`, expected u32"},
      {R"({"darkMode": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"globalPttHotkey": null})", "invalid type: null, expected a string"},
      {R"({"darkMode": true, "darkMode": false})", "duplicate field `darkMode`", false},
      {R"([true])", "invalid type: sequence, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A new home for each pass, so no file from the case before can affect this one.
    testing_support::TempHome home;
    put(settingsFile(), c.json);
    auto read = settings::get_app_settings();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, std::string("Failed to parse app settings: ") + c.reason);
    EXPECT_EQ(slurp(settingsFile()), c.json);

    if (!c.asArgument) continue;
    // Removed so that the last check of the loop shows the refused save wrote no file of its own.
    fs::remove(settingsFile());
    app::Program core;
    auto reply = call(core, "save_app_settings", std::string(R"({"settings":)") + c.json + "}");
    EXPECT_FALSE(reply.ok);
    // The reply is a JSON string, so it is parsed first to undo the escaping of the quotes in
    // reasons such as the one for "yes".
    EXPECT_EQ(*core::json::parse(reply.json),
              std::string("invalid args `settings` for command `save_app_settings`: ") + c.reason);
    EXPECT_FALSE(fs::exists(settingsFile()));
  }
}

TEST(AppSettings, TextAfterTheValueIsAParseFailure) {
  testing_support::TempHome home;
  put(settingsFile(), R"({"darkMode": false} x)");
  auto read = settings::get_app_settings();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().text.starts_with("Failed to parse app settings: ")) << read.error().text;
  // Whitespace after the closing brace is accepted; only other text makes the parse fail.
  put(settingsFile(), "{\"darkMode\": false}\n\t ");
  EXPECT_TRUE(settings::get_app_settings());
}

// A file that failed to parse is kept aside, not overwritten, when the next save comes.
TEST(AppSettings, SaveAfterAnUnreadableFileKeepsTheOldFileAside) {
  testing_support::TempHome home;
  put(settingsFile(), "{\"darkMode\": ");
  ASSERT_FALSE(settings::get_app_settings());
  ASSERT_TRUE(settings::save_app_settings({}));
  EXPECT_EQ(slurp(settingsFile()), kDefaultsFile);
  int aside = 0;
  // The end of the name after "bad-" is left open, so the folder is searched by prefix. Exactly
  // one copy must exist, holding the broken text unchanged.
  for (const auto& e : fs::directory_iterator(core::folders::appSupport()))
    if (e.path().filename().string().starts_with("app_settings.json.bad-")) {
      ++aside;
      EXPECT_EQ(slurp(e.path()), "{\"darkMode\": ");
    }
  EXPECT_EQ(aside, 1);
}

TEST(AppSettings, FolderThatCannotBeCreatedFailsBothCommands) {
  testing_support::TempHome home;
  // A plain file where the data location should be a folder.
  const auto dataHome = core::folders::appSupport().parent_path();
  // The existing folder has to go first, or the plain file could not take its name.
  fs::remove_all(dataHome);
  put(dataHome, "");
  app::Program core;
  for (const auto& [name, args] : {std::pair{"get_app_settings", "{}"}, {"save_app_settings", R"({"settings":{}})"}}) {
    auto reply = call(core, name, args);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(core::json::parse(reply.json)->get<std::string>().starts_with("Failed to create settings directory: "))
        << reply.json;
  }
}

}  // namespace
