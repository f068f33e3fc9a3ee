#include <gtest/gtest.h>

#include <QProcess>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "features/settings/saved_settings.h"
#include "core/folders.h"
#include "platform/secrets.h"
#include "support/support.h"
#include "app/program.h"

namespace {

using testing_support::slurp;
using testing_support::put;
using testing_support::setAsideCopies;

namespace fs = std::filesystem;
using testing_support::call;

fs::path settingsFile() { return core::folders::appSupport() / "settings.json"; }

// A temporary home and a fresh in-memory credential store for each test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { secrets::install(store); }

  testing_support::TempHome home;
  std::shared_ptr<secrets::MemoryStore> store = std::make_shared<secrets::MemoryStore>();
};

constexpr const char* kDefaultJson =
    R"({"obs":null,"twitch":null,"twitch_bot":null,"scene_switch_configs":[],"smart_home_configs":[],)"
    R"("smart_home_chaos_mode":false,"scene_switch_chaos_mode":false,"focus_mode_hotkey":""})";

TEST_F(SettingsTest, MissingFileGivesTheDefaultRecordAndWritesNothing) {
  app::Program core;
  testing_support::LogCapture logs;
  auto reply = call(core, "get_saved_settings");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, kDefaultJson);
  EXPECT_TRUE(logs.contains("No settings file found, using defaults"));
  EXPECT_TRUE(fs::is_directory(settingsFile().parent_path()));
  EXPECT_FALSE(fs::exists(settingsFile()));
  EXPECT_EQ(call(core, "get_smart_home_chaos_mode_setting").json, "false");
  EXPECT_EQ(call(core, "get_scene_switch_chaos_mode_setting").json, "false");
  EXPECT_TRUE(settings::load_scene_switch_configs()->empty());
  EXPECT_FALSE(testing_support::run(settings::get_twitch_bot_settings()));
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(SettingsTest, BadFilesFailTheLoadWithTheirText) {
  const std::string reward = R"({"reward_id":"r","reward_title":"t","target_scene":null,"auto_fulfill":true})";
  struct Case {
    std::string file;
    std::string error;  // the whole text, or its start when it ends in "*"
  };
  const std::vector<Case> cases = {
      {R"({"obs":{"host":"h","port":70000,"auto_connect":true}})",
       "Failed to parse settings: invalid value: integer `70000`, expected u16"},
      {R"({"smart_home_chaos_mode":true,"smart_home_chaos_mode":false})",
       "Failed to parse settings: duplicate field `smart_home_chaos_mode`"},
      {R"({"scene_switch_configs":null})", "Failed to parse settings: invalid type: null, expected a sequence"},
      {R"({"scene_switch_chaos_mode":null})", "Failed to parse settings: invalid type: null, expected a boolean"},
      {R"({"focus_mode_hotkey":null})", "Failed to parse settings: invalid type: null, expected a string"},
      {R"({"scene_switch_configs":[{"reward_id":"r","reward_title":"t"}]})",
       "Failed to parse settings: missing field `auto_fulfill`"},
      {R"({"smart_home_configs":[{"reward_id":"r","reward_title":"t","auto_fulfill":true,"duration_seconds":-1}]})",
       "Failed to parse settings: invalid value: integer `-1`, expected u32"},
      {R"({"twitch":{"access_token":"","user_id":"1"}})", "Failed to parse settings: missing field `user_name`"},
      {R"({"obs":{"host":"h","port":1,"auto_connect":null}})",
       "Failed to parse settings: invalid type: null, expected a boolean"},
      {"[]", "Failed to parse settings: invalid type: sequence, expected struct PersistedSettings"},
      {R"({"scene_switch_configs":[)" + reward + "]} x", "Failed to parse settings: *"},
      {"{\"obs\":", "Failed to parse settings: *"},
      // Cut off inside a token: the reader's echo of what it read must not carry it out.
      {"{\"twitch\":{\"access_token\":\"tok-secret\n", "Failed to parse settings: *"},
      {"{\"focus_mode_hotkey\":\"\xff\"}", "Failed to read settings: stream did not contain valid UTF-8"},
  };
  app::Program core;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    put(settingsFile(), c.file);
    auto loaded = testing_support::run(settings::load_settings());
    ASSERT_FALSE(loaded);
    if (c.error.ends_with("*")) {
      EXPECT_TRUE(loaded.error().text.starts_with(c.error.substr(0, c.error.size() - 1))) << loaded.error().text;
      EXPECT_NE(loaded.error().text.find("at line "), std::string::npos) << loaded.error().text;
    } else {
      EXPECT_EQ(loaded.error().text, c.error);
    }
    EXPECT_EQ(loaded.error().text.find("tok-secret"), std::string::npos) << loaded.error().text;
    auto reply = call(core, "get_saved_settings");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, core::json::dump(core::json::Json(loaded.error().text)));
    // The readers and getters answer with their empty values.
    EXPECT_TRUE(settings::load_scene_switch_configs()->empty());
    EXPECT_TRUE(settings::load_smart_home_configs()->empty());
    EXPECT_FALSE(testing_support::run(settings::get_twitch_bot_settings()));
    EXPECT_EQ(call(core, "get_scene_switch_chaos_mode_setting").json, "false");
  }
}

TEST_F(SettingsTest, WrittenFormKeyOrderAndNullVersusAbsent) {
  put(settingsFile(), R"({"unknown":1})");
  auto loaded = testing_support::run(settings::load_settings());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->focus_mode_hotkey, "Command+Shift+T");

  ASSERT_TRUE(testing_support::run(settings::save_obs_settings({"localhost", 4455, std::nullopt, true})));
  ASSERT_TRUE(testing_support::run(
      settings::save_scene_switch_configs({{"r1", "Be right back", "BRB", false, std::nullopt, std::nullopt}})));
  EXPECT_EQ(slurp(settingsFile()),
            "{\n"
            "  \"obs\": {\n"
            "    \"host\": \"localhost\",\n"
            "    \"port\": 4455,\n"
            "    \"auto_connect\": true\n"
            "  },\n"
            "  \"twitch\": null,\n"
            "  \"twitch_bot\": null,\n"
            "  \"scene_switch_configs\": [\n"
            "    {\n"
            "      \"reward_id\": \"r1\",\n"
            "      \"reward_title\": \"Be right back\",\n"
            "      \"target_scene\": \"BRB\",\n"
            "      \"auto_fulfill\": false,\n"
            "      \"duration_seconds\": null,\n"
            "      \"return_scene\": null\n"
            "    }\n"
            "  ],\n"
            "  \"smart_home_configs\": [],\n"
            "  \"smart_home_chaos_mode\": false,\n"
            "  \"scene_switch_chaos_mode\": false,\n"
            "  \"focus_mode_hotkey\": \"Command+Shift+T\"\n"
            "}");

  // With a password the member sits between port and auto_connect, its value in the store.
  ASSERT_TRUE(testing_support::run(settings::save_obs_settings({"10.0.0.2", 4456, "hunter2", false})));
  testing_support::run(secrets::settled());
  auto obs = core::json::parse(slurp(settingsFile()))->at("obs");
  EXPECT_EQ(core::json::dump(obs), R"({"host":"10.0.0.2","port":4456,"password":"","auto_connect":false})");
  EXPECT_EQ(testing_support::run(settings::load_settings())->obs->password, "hunter2");

  struct stat st {};
  ASSERT_EQ(::stat(settingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(SettingsTest, SectionSavesKeepTheOtherSections) {
  app::Program core;
  testing_support::LogCapture logs;
  ASSERT_TRUE(testing_support::run(settings::save_smart_home_chaos_mode(true)));
  ASSERT_TRUE(testing_support::run(settings::save_twitch_bot_settings({"bot-token", "42", "corvibot"})));
  ASSERT_TRUE(testing_support::run(settings::save_twitch_settings({"main-token", "7", "streamer"})));
  ASSERT_TRUE(testing_support::run(settings::save_smart_home_configs({{"r2", "Lights", "s", "g", true, 30u, "back"}})));
  ASSERT_TRUE(testing_support::run(settings::save_focus_mode_hotkey("Command+Option+F")));

  auto on = call(core, "set_scene_switch_chaos_mode_setting", R"({"enabled":true})");
  ASSERT_TRUE(on.ok);
  EXPECT_EQ(on.json, "null");
  EXPECT_TRUE(logs.contains("[SceneSwitch] Chaos mode enabled"));
  ASSERT_TRUE(call(core, "set_scene_switch_chaos_mode_setting", R"({"enabled":false})").ok);
  EXPECT_TRUE(logs.contains("[SceneSwitch] Chaos mode disabled"));
  ASSERT_TRUE(call(core, "set_smart_home_chaos_mode_setting", R"({"enabled":false})").ok);
  EXPECT_TRUE(logs.contains("[SmartHome] Chaos mode disabled"));
  ASSERT_TRUE(call(core, "set_smart_home_chaos_mode_setting", R"({"enabled":true})").ok);
  EXPECT_FALSE(call(core, "set_smart_home_chaos_mode_setting", R"({"enabled":"yes"})").ok);

  auto s = testing_support::run(settings::load_settings());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->smart_home_chaos_mode);
  EXPECT_FALSE(s->scene_switch_chaos_mode);
  EXPECT_EQ(s->twitch_bot->access_token, "bot-token");
  EXPECT_EQ(s->twitch->access_token, "main-token");
  EXPECT_EQ(s->twitch->user_name, "streamer");
  ASSERT_EQ(s->smart_home_configs.size(), 1u);
  EXPECT_EQ(s->smart_home_configs[0].duration_seconds, 30u);
  EXPECT_EQ(s->focus_mode_hotkey, "Command+Option+F");
  EXPECT_EQ(testing_support::run(settings::get_twitch_bot_settings())->access_token, "bot-token");

  ASSERT_TRUE(testing_support::run(settings::clear_twitch_bot_settings()));
  s = testing_support::run(settings::load_settings());
  EXPECT_FALSE(s->twitch_bot);
  EXPECT_EQ(s->twitch->access_token, "main-token");
  testing_support::run(secrets::settled());
  EXPECT_FALSE(store->peek("corvuline", "settings.json:twitch_bot.access_token"));

  // A full save of what was loaded round-trips.
  ASSERT_TRUE(testing_support::run(settings::save_settings(*s)));
  EXPECT_EQ(core::json::dump(core::json::write(*testing_support::run(settings::load_settings()))),
            core::json::dump(core::json::write(*s)));
}

TEST_F(SettingsTest, TwoThreadsOfSectionUpdatesLoseNothing) {
  constexpr int kRounds = 200;
  // Two sequences of updates at once; each update runs on a worker thread.
  auto scenes = []() -> QCoro::Task<> {
    std::vector<settings::SceneSwitchConfigPersisted> list;
    for (int i = 0; i < kRounds; ++i) {
      list.push_back({"s" + std::to_string(i), "t", std::nullopt, false, static_cast<std::uint32_t>(i), std::nullopt});
      auto pendingSaved = settings::save_scene_switch_configs(list);
      auto saved = co_await std::move(pendingSaved);
      EXPECT_TRUE(saved);
      if (!saved) co_return;
    }
  };
  auto lights = []() -> QCoro::Task<> {
    std::vector<settings::SmartHomeConfigPersisted> list;
    for (int i = 0; i < kRounds; ++i) {
      list.push_back({"h" + std::to_string(i), "t", std::nullopt, std::nullopt, true, std::nullopt, std::nullopt});
      auto pendingSaved2 = settings::save_smart_home_configs(list);
      auto saved = co_await std::move(pendingSaved2);
      EXPECT_TRUE(saved);
      auto pendingChaos = settings::save_smart_home_chaos_mode(i % 2 == 0);
      auto chaos = co_await std::move(pendingChaos);
      EXPECT_TRUE(chaos);
      if (!saved || !chaos) co_return;
    }
  };
  auto both = [](QCoro::Task<> a, QCoro::Task<> b) -> QCoro::Task<> {
    co_await std::move(a);
    co_await std::move(b);
  };
  testing_support::run(both(scenes(), lights()), std::chrono::seconds(60));
  auto s = testing_support::run(settings::load_settings());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->scene_switch_configs.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(s->smart_home_configs.size(), static_cast<std::size_t>(kRounds));
  EXPECT_FALSE(s->smart_home_chaos_mode);
  EXPECT_TRUE(setAsideCopies(settingsFile()).empty());
}

// Nothing waits for the credential store on the event loop: while the store holds a call, the
// loop still turns. A save does not wait for it at all; only a load of a secret that was never
// read from it does, and answers once the store does.
TEST_F(SettingsTest, CommandsWaitingForTheStoreLeaveTheEventLoopTurning) {
  struct Case {
    const char* command;
    const char* args;
    std::function<void()> arrange;
    std::string answer;
    bool answersWhileHeld;
  };
  const Case cases[] = {
      // A token from before the credential store sits in the file: the save hands it to the store.
      {"set_scene_switch_chaos_mode_setting", R"({"enabled":true})",
       [] { put(settingsFile(), R"({"twitch":{"access_token":"legacy","user_id":"7","user_name":"s"}})"); }, "null",
       true},
      // The saved OBS password is read back from the store.
      {"get_saved_obs_config", "{}",
       [this] {
         put(core::folders::home() / ".corvuline" / "obs_config.json",
             R"({"host":"obs.lan","port":4456,"password":""})");
         ASSERT_EQ(store->set("corvuline", "obs_config.json:password", "pw"), secrets::Status::Ok);
       },
       R"({"host":"obs.lan","port":4456,"password":"pw"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    c.arrange();
    auto gated = std::make_shared<testing_support::GatedStore>(store);
    secrets::install(gated);
    app::Program core;
    auto pending = core.call(c.command, c.args);
    ASSERT_TRUE(gated->held());
    EXPECT_TRUE(testing_support::loopTurns());
    if (c.answersWhileHeld) {
      auto reply = testing_support::run(std::move(pending));
      EXPECT_TRUE(reply.ok);
      EXPECT_EQ(reply.json, c.answer);
      gated->open();
    } else {
      gated->open();
      auto reply = testing_support::run(std::move(pending));
      EXPECT_TRUE(reply.ok);
      EXPECT_EQ(reply.json, c.answer);
    }
    testing_support::run(secrets::settled());
    secrets::install(store);
  }
  EXPECT_EQ(store->peek("corvuline", "settings.json:twitch.access_token"), "legacy");
}

// A store that hangs from the start holds up only what needs a secret it has not given yet: page
// calls answer before it is released, saves with new secrets included.
TEST_F(SettingsTest, PageCallsAnswerWhileTheStoreIsStuck) {
  put(settingsFile(), R"({"twitch":{"access_token":"","user_id":"7","user_name":"s"}})");
  auto gated = std::make_shared<testing_support::GatedStore>(store);
  secrets::install(gated);
  secrets::preload(settings::secretKeys());
  ASSERT_TRUE(gated->held());

  app::Program core;
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {"set_scene_switch_chaos_mode_setting", R"({"enabled":true})", "null"},
      {"get_scene_switch_chaos_mode_setting", "{}", "true"},
      {"get_saved_obs_config", "{}", R"({"host":"localhost","port":4455,"password":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto reply = call(core, c.command, c.args);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, c.answer);
  }
  EXPECT_NE(call(core, "get_saved_settings").json.find(R"("twitch":{"access_token":"","user_id":"7")"),
            std::string::npos);
  ASSERT_TRUE(testing_support::run(settings::save_obs_settings({"localhost", 4455, "obs-pass", true})));
  ASSERT_TRUE(testing_support::run(settings::save_twitch_bot_settings({"bot-token", "9", "bot"})));
  EXPECT_EQ(testing_support::run(settings::get_twitch_bot_settings())->access_token, "bot-token");

  gated->open();
  testing_support::run(secrets::settled());
  EXPECT_EQ(store->peek("corvuline", "settings.json:obs.password"), "obs-pass");
  EXPECT_EQ(slurp(settingsFile()).find("bot-token"), std::string::npos);
}

// The start-up preload waits for the page's first frame. A restore that asks for a secret before
// then waits for the preload rather than reading the store itself (or taking the file's empty
// text), and gets the stored value once the preload, itself held up, has read it.
TEST_F(SettingsTest, ARestoreBeforeThePreloadWaitsForItAndSeesTheStoredSecret) {
  put(settingsFile(), R"({"twitch":{"access_token":"","user_id":"7","user_name":"s"}})");
  ASSERT_EQ(store->set("corvuline", "settings.json:twitch.access_token", "stored-token"), secrets::Status::Ok);
  auto gated = std::make_shared<testing_support::GatedStore>(store);
  secrets::install(gated);
  secrets::holdForPreload(settings::secretKeys());

  auto loading = settings::load_settings();
  EXPECT_FALSE(gated->held(std::chrono::milliseconds(300)));
  secrets::preload(settings::secretKeys());
  ASSERT_TRUE(gated->held());
  gated->open();
  auto loaded = testing_support::run(std::move(loading));
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->twitch);
  EXPECT_EQ(loaded->twitch->access_token, "stored-token");
}

TEST_F(SettingsTest, AnUnreadableFileIsSetAsideNotLost) {
  testing_support::LogCapture logs;
  const std::string broken = R"({"twitch":{"access_token":"legacy-token","user_id":"7"}, oops)";
  put(settingsFile(), broken);
  ASSERT_FALSE(settings::load_scene_switch_configs()->size());
  ASSERT_TRUE(testing_support::run(settings::save_scene_switch_chaos_mode(true)));

  auto aside = setAsideCopies(settingsFile());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), broken);
  EXPECT_TRUE(logs.contains("is damaged"));
  // The new file is the default record plus the one change.
  auto s = testing_support::run(settings::load_settings());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->scene_switch_chaos_mode);
  EXPECT_EQ(s->focus_mode_hotkey, "");
  EXPECT_FALSE(s->twitch);
  // The error log names the file and the reason, never the token that the file held.
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("legacy-token"), std::string::npos) << line;

  // A save straight after a failed load through save_settings keeps the file aside as well.
  put(settingsFile(), "not json");
  ASSERT_TRUE(testing_support::run(settings::save_settings(settings::PersistedSettings{})));
  EXPECT_EQ(setAsideCopies(settingsFile()).size(), 2u);
}

// A read that fails says nothing about the content: a section change fails with the read's text
// too, instead of replacing the file with the default record, and nothing is set aside.
TEST_F(SettingsTest, AFileThatCannotBeReadFailsWithTheReadText) {
  fs::create_directories(settingsFile());  // something that exists but does not read as a file
  auto loaded = testing_support::run(settings::load_settings());
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().text.starts_with("Failed to read settings: ")) << loaded.error().text;
  EXPECT_FALSE(settings::get_smart_home_chaos_mode_setting());
  auto saved = testing_support::run(settings::save_smart_home_chaos_mode(true));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, loaded.error().text);
  EXPECT_TRUE(fs::is_directory(settingsFile()));
  EXPECT_TRUE(setAsideCopies(settingsFile()).empty());
}

// ---- secrets ---------------------------------------------------------------------------------

TEST_F(SettingsTest, SecretsLiveInTheStoreAndNeverReachThePage) {
  app::Program core;
  testing_support::LogCapture logs;
  ASSERT_TRUE(testing_support::run(settings::save_twitch_settings({"main-token", "7", "streamer"})));
  ASSERT_TRUE(testing_support::run(settings::save_obs_settings({"localhost", 4455, "obs-pass", true})));
  testing_support::run(secrets::settled());
  const auto text = slurp(settingsFile());
  EXPECT_EQ(text.find("main-token"), std::string::npos);
  EXPECT_EQ(text.find("obs-pass"), std::string::npos);
  EXPECT_EQ(store->peek("corvuline", "settings.json:twitch.access_token"), "main-token");
  EXPECT_EQ(store->peek("corvuline", "settings.json:obs.password"), "obs-pass");

  auto page = call(core, "get_saved_settings");
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.json.find("main-token"), std::string::npos);
  EXPECT_EQ(page.json.find("obs-pass"), std::string::npos);
  EXPECT_NE(page.json.find(R"("twitch":{"access_token":"","user_id":"7","user_name":"streamer"})"), std::string::npos);
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("main-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("obs-pass"), std::string::npos) << line;
  }

  // Other sections' saves leave the stored values alone; a password set to empty text drops the
  // stored one instead of bringing it back at the next load.
  ASSERT_TRUE(testing_support::run(settings::save_smart_home_chaos_mode(true)));
  EXPECT_EQ(testing_support::run(settings::load_settings())->obs->password, "obs-pass");
  ASSERT_TRUE(testing_support::run(settings::save_obs_settings({"localhost", 4455, "", true})));
  EXPECT_EQ(testing_support::run(settings::load_settings())->obs->password, "");
  testing_support::run(secrets::settled());
  EXPECT_FALSE(store->peek("corvuline", "settings.json:obs.password"));
  EXPECT_EQ(testing_support::run(settings::load_settings())->twitch->access_token, "main-token");
}

TEST_F(SettingsTest, ATokenStillInTheFileMovesToTheStoreAtTheNextSave) {
  put(settingsFile(), R"({"twitch":{"access_token":"legacy","user_id":"7","user_name":"s"}})");
  EXPECT_EQ(testing_support::run(settings::load_settings())->twitch->access_token, "legacy");
  ASSERT_TRUE(testing_support::run(settings::save_scene_switch_chaos_mode(true)));
  testing_support::run(secrets::settled());
  EXPECT_EQ(slurp(settingsFile()).find("legacy"), std::string::npos);
  EXPECT_EQ(store->peek("corvuline", "settings.json:twitch.access_token"), "legacy");
  EXPECT_EQ(testing_support::run(settings::load_settings())->twitch->access_token, "legacy");
  // A later start reads it from the store.
  secrets::install(store);
  EXPECT_EQ(testing_support::run(settings::load_settings())->twitch->access_token, "legacy");
}

// Without a store the secrets stay in the owner-only file, so a restart keeps the sign-ins; a
// store that answers later takes them at the next save.
TEST_F(SettingsTest, WithoutAReachableStoreSecretsStayInTheOwnerOnlyFile) {
  store->setReachable(false);
  testing_support::LogCapture logs;
  put(settingsFile(), R"({"twitch":{"access_token":"legacy","user_id":"7","user_name":"s"}})");

  // A value the file already holds stays there through section saves and full saves.
  ASSERT_TRUE(testing_support::run(settings::save_scene_switch_chaos_mode(true)));
  ASSERT_TRUE(testing_support::run(settings::save_settings(*testing_support::run(settings::load_settings()))));
  EXPECT_EQ(testing_support::run(settings::load_settings())->twitch->access_token, "legacy");

  // A new one is written to the file too, readable by the owner alone, with one warning that
  // names no value.
  ASSERT_TRUE(testing_support::run(settings::save_twitch_bot_settings({"fresh-bot-token", "42", "bot"})));
  ASSERT_TRUE(testing_support::run(settings::save_obs_settings({"localhost", 4455, "obs-pass", true})));
  testing_support::run(secrets::settled());
  const auto text = slurp(settingsFile());
  EXPECT_NE(text.find("fresh-bot-token"), std::string::npos);
  EXPECT_NE(text.find("obs-pass"), std::string::npos);
  EXPECT_EQ(fs::status(settingsFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  int warnings = 0;
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("fresh-bot-token"), std::string::npos) << line;
    if (line.find("No credential store is available") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1);

  // A restart without a store still has them.
  secrets::install(store);
  EXPECT_EQ(testing_support::run(settings::get_twitch_bot_settings())->access_token, "fresh-bot-token");
  EXPECT_EQ(testing_support::run(settings::load_settings())->obs->password, "obs-pass");

  // Once the store answers, the next save files every value there and the file lets them go.
  store->setReachable(true);
  ASSERT_TRUE(testing_support::run(settings::save_smart_home_chaos_mode(true)));
  testing_support::run(secrets::settled());
  EXPECT_EQ(store->peek("corvuline", "settings.json:twitch_bot.access_token"), "fresh-bot-token");
  EXPECT_EQ(store->peek("corvuline", "settings.json:twitch.access_token"), "legacy");
  EXPECT_EQ(store->peek("corvuline", "settings.json:obs.password"), "obs-pass");
  const auto after = slurp(settingsFile());
  for (const char* secret : {"legacy", "fresh-bot-token", "obs-pass"}) EXPECT_EQ(after.find(secret), std::string::npos);
  EXPECT_TRUE(testing_support::run(settings::load_settings())->smart_home_chaos_mode);
}

// ---- a writer killed mid-loop ----------------------------------------------------------------

TEST_F(SettingsTest, KillingAWriterMidLoopLeavesAFileThatParses) {
  QProcess writer;
  writer.setProgram(CORVULINE_HEADLESS_BIN);
  writer.setProcessChannelMode(QProcess::SeparateChannels);
  writer.setStandardErrorFile(QProcess::nullDevice());
  writer.start();
  ASSERT_TRUE(writer.waitForStarted());
  std::string lines;
  for (int i = 0; i < 2000; ++i)
    lines += fmt::format("set_scene_switch_chaos_mode_setting {{\"enabled\":{}}}\n", i % 2 ? "true" : "false");
  writer.write(lines.data(), static_cast<qint64>(lines.size()));

  // Let a good number of saves land, then kill it in the middle of the loop.
  int replies = 0;
  QByteArray out;
  while (replies < 50 && writer.waitForReadyRead(10000)) {
    out += writer.readAllStandardOutput();
    replies = static_cast<int>(out.count("reply ok"));
  }
  ASSERT_GE(replies, 50);
  writer.kill();  // SIGKILL
  ASSERT_TRUE(writer.waitForFinished(10000));

  ASSERT_TRUE(fs::exists(settingsFile()));
  auto s = testing_support::run(settings::load_settings());
  ASSERT_TRUE(s) << s.error().text;
  for (auto& e : fs::directory_iterator(settingsFile().parent_path()))
    EXPECT_FALSE(e.path().filename().string().find(".bad-") != std::string::npos) << e.path();
}

}  // namespace
