/*
 * Runs the redemption code from its JSON records up to a whole app::Program: strict decoding,
 * registered reward configurations, two stored histories, and the scene switch queue's status. A
 * TempHome is declared before the Program that works in it, and a test file has to be in place
 * before the first call that loads it, since later calls answer from memory. Results are checked
 * through the replies or state as well as in the written file, which tells cached data from saved
 * data. A second Program over the same home plays the part of a restart. Features that behave
 * alike share one test body, driven by a ConfigKind table or by a history type given as template
 * argument.
 */
#include <gtest/gtest.h>

#include "app/program.h"
#include "features/redemptions/configs.h"
#include "features/redemptions/history.h"
#include "features/redemptions/records.h"
#include "peers/settings.h"
#include "core/folders.h"
#include "features/redemptions/state.h"
#include "support/obs_fixture.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using core::json::Json;
using testing_support::call;
using testing_support::put;
using testing_support::run;
using testing_support::slurp;

// A failed call's reply is itself JSON, so an expected message has to be quoted and escaped the
// same way before the two texts can be compared.
std::string errorText(const std::string& text) { return core::json::dump(Json(text)); }

// ---- records -----------------------------------------------------------------------------------

struct DecodeCase {
  const char* json;
  const char* written;     // the compact form it writes back; nullptr: it must not decode
  // Left empty it matches every reason, because each string starts with the empty string; such a
  // case only demands that decoding fails.
  const char* error = "";  // the start of the reason when it must not decode
};

// Each accepted text is decoded and encoded again, and the output is compared as text. That checks
// key order, the nulls filled in for absent members and the dropping of unknown keys in one go.
template <class T>
void checkDecoding(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    // Adds the input text to failure messages, as all cases fail on the same few lines.
    SCOPED_TRACE(c.json);
    auto read = core::json::readText<T>(c.json);
    if (c.written) {
      // An ASSERT leaves the function, so a result without a value is not dereferenced below; the
      // remaining cases are then not run. The streamed reason is evaluated only on failure, when
      // there is an error to ask for.
      ASSERT_TRUE(read) << read.error().text;
      EXPECT_EQ(core::json::dump(core::json::write(*read)), c.written);
    } else {
      ASSERT_FALSE(read);
      // Only the start is compared, which lets a case name the kind of error without its full
      // wording.
      EXPECT_TRUE(read.error().text.starts_with(c.error)) << read.error().text;
    }
  }
}

// All six values must be present in the array form, with null for an absent one, whereas the
// object form may leave out the three optional members. Both forms write back as the same object.
TEST(RedemptionRecords, SceneSwitchConfigReadsObjectsAndArraysOfSixStrictly) {
  // The expected output for the object without its optional members and for the array with nulls
  // in their places.
  const char* minimal =
      R"({"reward_id":"r","reward_title":"t","target_scene":null,"auto_fulfill":true,"duration_seconds":null,"return_scene":null})";
  // The duration is an unsigned 32-bit number: 4294967295 is the largest that fits and passes,
  // 4294967296 is one too many and fails as a value, as does -1. A fraction such as 2.5 fails as a
  // type instead. Nothing is converted, so 7 is no id and "yes" is no boolean.
  checkDecoding<redemptions::SceneSwitchConfig>({
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true})", minimal},
      // Any key order, unknown keys skipped.
      {R"({"return_scene":"Main","extra":[1],"duration_seconds":4294967295,"auto_fulfill":false,"target_scene":"Cam","reward_title":"t","reward_id":"r"})",
       R"({"reward_id":"r","reward_title":"t","target_scene":"Cam","auto_fulfill":false,"duration_seconds":4294967295,"return_scene":"Main"})"},
      {R"(["r","t",null,true,null,null])", minimal},
      {R"(["r","t","Cam",true,5,"Main"])",
       R"({"reward_id":"r","reward_title":"t","target_scene":"Cam","auto_fulfill":true,"duration_seconds":5,"return_scene":"Main"})"},
      {R"(["r","t",null,true,null])", nullptr, "invalid length 5"},
      {R"(["r","t",null,true,null,null,null])", nullptr, "invalid length 7"},
      {R"({"reward_id":"r","reward_title":"t"})", nullptr, "missing field `auto_fulfill`"},
      {R"({"reward_title":"t","auto_fulfill":true})", nullptr, "missing field `reward_id`"},
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true,"duration_seconds":4294967296})", nullptr,
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true,"duration_seconds":-1})", nullptr, "invalid value"},
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true,"duration_seconds":2.5})", nullptr, "invalid type"},
      {R"({"reward_id":7,"reward_title":"t","auto_fulfill":true})", nullptr, "invalid type"},
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":"yes"})", nullptr, "invalid type"},
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true,"target_scene":3})", nullptr, "invalid type"},
  });
}

// Here an array may carry five, six or seven values: the duration and the return scene can be left
// off the end, but a null for an earlier optional value still has to be written.
TEST(RedemptionRecords, SmartHomeConfigArraysMayLeaveOffTheirLastTwoValues) {
  const char* minimal =
      R"({"reward_id":"r","reward_title":"t","hue_scene_id":null,"hue_group_id":null,"auto_fulfill":true,"duration_seconds":null,"return_scene_id":null})";
  // Four values stop before auto_fulfill, which is required, and eight are one too many. A
  // repeated key is refused rather than letting the last one win, and 1e3 is refused by type
  // although it equals the whole number 1000.
  checkDecoding<redemptions::SmartHomeConfig>({
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true})", minimal},
      {R"(["r","t",null,null,true])", minimal},
      {R"(["r","t","s","g",false,60])",
       R"({"reward_id":"r","reward_title":"t","hue_scene_id":"s","hue_group_id":"g","auto_fulfill":false,"duration_seconds":60,"return_scene_id":null})"},
      {R"(["r","t","s","g",false,60,"back"])",
       R"({"reward_id":"r","reward_title":"t","hue_scene_id":"s","hue_group_id":"g","auto_fulfill":false,"duration_seconds":60,"return_scene_id":"back"})"},
      {R"(["r","t",null,null])", nullptr, "invalid length 4"},
      {R"(["r","t",null,null,true,null,null,null])", nullptr, "invalid length 8"},
      {R"({"reward_id":"r","reward_id":"s","reward_title":"t","auto_fulfill":true})", nullptr,
       "duplicate field `reward_id`"},
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true,"duration_seconds":1e3})", nullptr, "invalid type"},
      {R"({"reward_id":"r","reward_title":"t","auto_fulfill":true,"duration_seconds":4294967296})", nullptr,
       "invalid value"},
      {R"({"reward_id":"r","auto_fulfill":true})", nullptr, "missing field `reward_title`"},
  });
}

TEST(RedemptionRecords, QueuedSceneSwitchStatusIsOneOfItsSixTextsAndAnErrorMayBeLeftOff) {
  // Ends right after the status key, so each case below appends its own value and the closing
  // brace. Its keys are already in written order, which lets it serve as the start of the expected
  // output too.
  const std::string head = R"({"id":"x_1","redemption_id":"x","reward_id":"w","reward_title":"Cam","user_name":"v",)"
                           R"("target_scene":"Cam","duration_seconds":null,"queued_at":1,"status":)";
  for (const char* status : {"pending", "queued", "active", "completed", "skipped", "failed"}) {
    auto text = head + "\"" + status + "\"}";
    // Entries stored before the error existed lack it; they are written with it null.
    auto read = core::json::readText<redemptions::QueuedSceneSwitch>(text);
    ASSERT_TRUE(read) << read.error().text;
    // The output is the input plus the null error, so the status text must come back letter for
    // letter.
    EXPECT_EQ(core::json::dump(core::json::write(*read)), head + "\"" + status + "\",\"error\":null}");
  }
  auto failed =
      core::json::readText<redemptions::QueuedSceneSwitch>(head + R"("failed","error":"OBS error (600): no"})");
  ASSERT_TRUE(failed) << failed.error().text;
  EXPECT_EQ(failed->error, "OBS error (600): no");
  // The next three fail in turn on an unknown status text, on a null status, which is not taken as
  // absent, and on an error that is not a string.
  EXPECT_FALSE(core::json::readText<redemptions::QueuedSceneSwitch>(head + R"("done"})"));
  EXPECT_FALSE(core::json::readText<redemptions::QueuedSceneSwitch>(head + "null}"));
  EXPECT_FALSE(core::json::readText<redemptions::QueuedSceneSwitch>(head + R"("failed","error":5})"));
  // An absent duration reads as none; the array form carries nine values, or ten with the error.
  auto array = core::json::readText<redemptions::QueuedSceneSwitch>(R"(["x_1","x","w","Cam","v","Cam",30,1,"queued"])");
  ASSERT_TRUE(array) << array.error().text;
  EXPECT_EQ(array->duration_seconds, 30u);
  // With nine values the tenth, the error, stays unset; this is the array counterpart of the
  // object without an error.
  EXPECT_FALSE(array->error);
  auto withError =
      core::json::readText<redemptions::QueuedSceneSwitch>(R"(["x_1","x","w","Cam","v","Cam",30,1,"failed","no"])");
  ASSERT_TRUE(withError) << withError.error().text;
  EXPECT_EQ(withError->error, "no");
  // Eight values end before the status, which has no default, so this array is too short.
  EXPECT_FALSE(core::json::readText<redemptions::QueuedSceneSwitch>(R"(["x_1","x","w","Cam","v","Cam",30,1])"));
}

TEST(RedemptionRecords, TimesBeforeTheEpochCountAsZeroAndIdsJoinWithAnUnderscore) {
  using namespace std::chrono;
  // The result is unsigned; without the floor at zero, five seconds before the epoch would turn
  // into a huge number.
  EXPECT_EQ(redemptions::unix_seconds(system_clock::time_point(seconds(-5))), 0u);
  // Part seconds are cut off, not rounded: 1700000000999 ms is 1700000000.999 s and gives
  // 1700000000.
  EXPECT_EQ(redemptions::unix_seconds(system_clock::time_point(milliseconds(1700000000999))), 1700000000u);
  EXPECT_EQ(redemptions::queue_entry_id("abc-1", 1700000000), "abc-1_1700000000");
}

// ---- reward configurations -----------------------------------------------------------------------

// The two kinds of configuration behave alike; what differs is named here.
struct ConfigKind {
  const char* list;       // the command that lists them
  const char* registrar;  // the command that registers one
  const char* member;     // the settings file's list
  const char* loading;    // the info line of a listing that filled the cache
  // Gives the JSON text of one valid configuration, with some optional members left out.
  std::string (*make)(const std::string& id, const std::string& title);
};

// Leaves out the duration and the return scene, so the program's own written form has more members
// than this text.
std::string sceneSwitchConfig(const std::string& id, const std::string& title) {
  return core::json::dump(
      Json{{"reward_id", id}, {"reward_title", title}, {"target_scene", "Cam"}, {"auto_fulfill", true}});
}
std::string smartHomeConfig(const std::string& id, const std::string& title) {
  return core::json::dump(Json{{"reward_id", id},
                               {"reward_title", title},
                               {"hue_scene_id", "s1"},
                               {"auto_fulfill", false},
                               {"duration_seconds", 30}});
}

// The loading lines contain the count 2, so they match only when a listing has read exactly two
// configurations from the file.
const ConfigKind kConfigKinds[] = {
    {"get_scene_switch_configs", "register_scene_switch_reward", "scene_switch_configs",
     "Loading 2 scene switch configs from disk", &sceneSwitchConfig},
    {"get_smart_home_configs", "register_smart_home_reward", "smart_home_configs",
     "Loading 2 smart home configs from disk", &smartHomeConfig},
};

// A function rather than a constant, so that the folder is looked up again under each new
// TempHome.
fs::path settingsFile() { return core::folders::appSupport() / "settings.json"; }

// The settings file with the given configurations in the kind's list.
void storeConfigs(const ConfigKind& kind, const std::vector<std::pair<std::string, std::string>>& configs) {
  Json list = Json::array();
  for (const auto& [id, title] : configs) list.push_back(*core::json::parse(kind.make(id, title)));
  // Overwrites the whole file with this one member; other settings found in it later were written
  // by the program.
  put(settingsFile(), core::json::dump(Json{{kind.member, list}}));
}

// The reward ids of the kind's list in the settings file, in order.
std::vector<std::string> storedIds(const ConfigKind& kind) {
  std::vector<std::string> ids;
  // Dereferenced without a check: the settings file must exist and hold valid JSON when this is
  // called.
  auto file = *core::json::parse(slurp(settingsFile()));
  for (const auto& c : file[kind.member]) ids.push_back(c["reward_id"]);
  return ids;
}

// Asks through the listing command, so the ids come from the program's view, which can differ from
// what storedIds reads from disk.
std::vector<std::string> listedIds(app::Program& core, const ConfigKind& kind) {
  auto reply = call(core, kind.list);
  EXPECT_TRUE(reply.ok) << reply.json;
  std::vector<std::string> ids;
  // Kept in a variable because looping directly over the dereferenced temporary would leave the
  // loop with a destroyed list before C++23.
  auto listed = *core::json::parse(reply.json);
  for (const auto& c : listed) ids.push_back(c["reward_id"]);
  return ids;
}

// The configuration is spliced in as raw JSON, without quotes, so that the argument arrives as an
// object and not as a string.
std::string registerArgs(const ConfigKind& kind, const std::string& id, const std::string& title) {
  return std::string(R"({"config":)") + kind.make(id, title) + "}";
}

TEST(RewardConfigs, ARegistrationKeepsTheStoredConfigsAndMovesAReplacedOneToTheEnd) {
  for (const auto& kind : kConfigKinds) {
    SCOPED_TRACE(kind.registrar);
    testing_support::TempHome home;
    app::Program core;
    // Seeding after the Program is built still works because the configurations are not loaded
    // until the first call that needs them.
    storeConfigs(kind, {{"a", "A"}, {"b", "B"}, {"c", "C"}});

    // The first call after start is a registration: the stored three stay.
    auto reply = call(core, kind.registrar, registerArgs(kind, "b", "B again"));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "true");
    // The old entry with the same id is removed and the new one appended: a, b, c with b
    // registered again becomes a, c, b.
    EXPECT_EQ(storedIds(kind), (std::vector<std::string>{"a", "c", "b"}));

    // Ids differ by letter case: both stay.
    ASSERT_TRUE(call(core, kind.registrar, registerArgs(kind, "B", "Upper")).ok);
    EXPECT_EQ(storedIds(kind), (std::vector<std::string>{"a", "c", "b", "B"}));
    EXPECT_EQ(listedIds(core, kind), storedIds(kind));

    // The file holds each configuration in the form the page lists it, and the settings' other members.
    auto file = *core::json::parse(slurp(settingsFile()));
    // Compared as parsed values, since the layout of the file and of the reply may differ.
    EXPECT_EQ(file[kind.member], *core::json::parse(call(core, kind.list).json));
    // storeConfigs wrote nothing but the list, so this member shows that a registration saves the
    // settings as a whole.
    EXPECT_TRUE(file.contains("focus_mode_hotkey"));
  }
}

// Registering saves the whole list: without the stored one it would replace it, so the
// registration fails instead, and the next one, once the file reads, keeps the stored configs.
TEST(RewardConfigs, ARegistrationWhileTheSettingsCannotBeReadFailsAndReplacesNothing) {
  for (const auto& kind : kConfigKinds) {
    SCOPED_TRACE(kind.registrar);
    testing_support::TempHome home;
    app::Program core;
    fs::create_directories(settingsFile());  // exists, and does not read as a file
    auto refused = call(core, kind.registrar, registerArgs(kind, "b", "B"));
    EXPECT_FALSE(refused.ok);
    // The message is searched for in the middle because the words before "configs" depend on the
    // kind.
    EXPECT_NE(refused.json.find("configs: Failed to read settings: "), std::string::npos) << refused.json;
    // Still being a directory, the path was not replaced by a new file.
    EXPECT_TRUE(fs::is_directory(settingsFile()));
    // A listing treats the same read failure differently: it succeeds and returns an empty list.
    // That list must not count as loaded, or the registration further down would lose the stored
    // a.
    EXPECT_TRUE(listedIds(core, kind).empty());

    fs::remove(settingsFile());
    storeConfigs(kind, {{"a", "A"}});
    ASSERT_TRUE(call(core, kind.registrar, registerArgs(kind, "c", "C")).ok);
    // The refused b is absent, so a failed registration leaves nothing behind in memory that a
    // later save could write out.
    EXPECT_EQ(storedIds(kind), (std::vector<std::string>{"a", "c"}));
  }
}

// Three stages: an empty listing, a listing that fills the cache, and a listing that ignores a
// newer file. An empty result is not remembered, so configurations that appear later are found
// without a restart.
TEST(RewardConfigs, AnEmptyStoreIsReadAgainByEveryListingAndAFilledCacheIsNot) {
  for (const auto& kind : kConfigKinds) {
    SCOPED_TRACE(kind.list);
    testing_support::TempHome home;
    app::Program core;
    testing_support::LogCapture logs;
    EXPECT_EQ(call(core, kind.list).json, "[]");
    // Reading nothing is not announced; the loading line belongs to a listing that found entries.
    EXPECT_FALSE(logs.contains("configs from disk"));

    storeConfigs(kind, {{"a", "A"}, {"b", "B"}});
    EXPECT_EQ(listedIds(core, kind), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(logs.contains(kind.loading));

    // A change made to the file by hand reaches the cache only after a restart.
    storeConfigs(kind, {{"z", "Z"}});
    EXPECT_EQ(listedIds(core, kind), (std::vector<std::string>{"a", "b"}));
    // The first Program is still alive here; the new one has its own cache and therefore reads the
    // file afresh.
    app::Program restarted;
    EXPECT_EQ(listedIds(restarted, kind), (std::vector<std::string>{"z"}));
  }
}

// Each registration loads, changes and saves the whole list. If two overlapped without waiting for
// each other, both could start from the stored list and the later save would drop the other's
// entry.
TEST(RewardConfigs, TwoRegistrationsRunningAtOnceLoseNone) {
  for (const auto& kind : kConfigKinds) {
    SCOPED_TRACE(kind.registrar);
    testing_support::TempHome home;
    app::Program core;
    storeConfigs(kind, {{"stored", "S"}});
    // The references held by the coroutine stay valid because run returns its result only after
    // the task has ended.
    auto both = [](app::Program& core, const ConfigKind& kind) -> QCoro::Task<std::pair<app::Reply, app::Reply>> {
      // A QCoro task starts running when it is created, so both registrations are under way before
      // the first is awaited. Awaiting each call directly would run them one after the other and
      // test nothing.
      auto first = core.call(kind.registrar, registerArgs(kind, "one", "1"));
      auto second = core.call(kind.registrar, registerArgs(kind, "two", "2"));
      auto a = co_await std::move(first);
      auto b = co_await std::move(second);
      co_return std::pair{a, b};
    };
    auto [a, b] = run(both(core, kind));
    EXPECT_TRUE(a.ok && b.ok) << a.json << b.json;
    // The entries land in the order in which the calls were started.
    EXPECT_EQ(storedIds(kind), (std::vector<std::string>{"stored", "one", "two"}));
    EXPECT_EQ(listedIds(core, kind), storedIds(kind));
  }
}

// A failed save does not fail the command: the caller still gets true, the failure goes to the
// log, and the new configuration stays usable until the program ends.
TEST(RewardConfigs, AFailedSaveIsLoggedAndTheCacheKeepsTheNewConfig) {
  for (const auto& kind : kConfigKinds) {
    SCOPED_TRACE(kind.registrar);
    testing_support::TempHome home;
    app::Program core;
    testing_support::LogCapture logs;
    // The application-support folder is a plain file: the settings file cannot be written.
    put(core::folders::appSupport(), "not a folder");
    auto reply = call(core, kind.registrar, registerArgs(kind, "r", "Title"));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "true");
    // The member is a plain char pointer, so it is compared with a std::string to compare text and
    // not addresses.
    EXPECT_TRUE(logs.contains(std::string("Failed to save ") +
                              (kind.member == std::string("scene_switch_configs") ? "scene switch" : "smart home") +
                              " configs: "));
    // Nothing could be stored, so this id can only come from the cache.
    EXPECT_EQ(listedIds(core, kind), (std::vector<std::string>{"r"}));
  }
}

TEST(RewardConfigs, AConfigThatDoesNotDecodeIsRefusedBeforeTheCommandRuns) {
  testing_support::TempHome home;
  app::Program core;
  testing_support::LogCapture logs;
  for (const auto& kind : kConfigKinds) {
    // Only auto_fulfill is left out. It has no default, so the argument fails to decode, and the
    // message names the argument, the command and the field.
    auto reply = call(core, kind.registrar, R"({"config":{"reward_id":"r","reward_title":"t"}})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, errorText(std::string("invalid args `config` for command `") + kind.registrar +
                                    "`: missing field `auto_fulfill`"));
  }
  // Neither the file nor the registration's log line appears, which shows that the command's own
  // body was not entered.
  EXPECT_FALSE(fs::exists(settingsFile()));
  EXPECT_FALSE(logs.contains("Registering"));
}

// An absent scene is logged as the bare word none, an empty one as a pair of quotes, so the two
// can be told apart in the log.
TEST(RewardConfigs, TheRegistrationLineShowsAnAbsentSceneAsAbsent) {
  testing_support::TempHome home;
  app::Program core;
  testing_support::LogCapture logs;
  ASSERT_TRUE(call(core, "register_scene_switch_reward",
                   R"({"config":{"reward_id":"r","reward_title":"Any scene","auto_fulfill":true}})")
                  .ok);
  ASSERT_TRUE(call(core, "register_smart_home_reward",
                   R"({"config":{"reward_id":"r","reward_title":"Lights","hue_scene_id":"","auto_fulfill":true}})")
                  .ok);
  EXPECT_TRUE(logs.contains("Registering scene switch reward: Any scene -> none"));
  EXPECT_TRUE(logs.contains("Registering smart home reward: Lights -> scene \"\""));
}

TEST(RewardConfigs, ThePollListsFollowTheCacheOrder) {
  // The values follow the record's field order: id, title, target scene, auto-fulfil, duration,
  // return scene. The ids are deliberately not in alphabetical order, so a sorted result would
  // fail.
  std::vector<redemptions::SceneSwitchConfig> configs = {{"b", "Second", "Cam", true, 10, std::nullopt},
                                                         {"a", "First", std::nullopt, false, std::nullopt, "Main"}};
  testing_support::LogCapture logs;
  EXPECT_EQ(redemptions::scene_switch_reward_ids(configs), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(logs.contains("[SceneSwitch] Monitoring reward: Second (id: b)"));
  // A lookup without a match gives a null pointer, so this has to hold before the next line
  // follows the pointer.
  ASSERT_NE(redemptions::find_reward_config(configs, "a"), nullptr);
  EXPECT_EQ(redemptions::find_reward_config(configs, "a")->reward_title, "First");
  // Ids are matched by exact letter case, in line with registrations that keep b and B side by
  // side.
  EXPECT_EQ(redemptions::find_reward_config(configs, "A"), nullptr);
}

// ---- histories ------------------------------------------------------------------------------------

redemptions::QueuedSceneSwitch finishedSwitch(int n, std::optional<std::uint32_t> duration = std::nullopt,
                                              redemptions::SwitchStatus status = redemptions::SwitchStatus::Completed) {
  // Each n gives its own second, so a larger n is later and every id differs: n = 2 gives
  // red2_1700000002.
  const std::uint64_t at = 1700000000 + n;
  return {redemptions::queue_entry_id("red" + std::to_string(n), at),
          "red" + std::to_string(n),
          "rew",
          "Cam reward",
          "viewer" + std::to_string(n),
          "Cam",
          duration,
          at,
          status};
}

// The last value is derived from the duration: a change with a duration counts as temporary, so 45
// gives true and no duration gives false.
redemptions::SceneChangeHistoryEntry lightChange(int n, std::optional<std::uint32_t> duration = std::nullopt) {
  const std::uint64_t at = 1700000000 + n;
  return {redemptions::queue_entry_id("red" + std::to_string(n), at),
          "red" + std::to_string(n),
          "viewer" + std::to_string(n),
          "scene" + std::to_string(n),
          duration,
          at,
          duration.has_value()};
}

// The two histories behave alike; what differs is named here.
struct SceneSwitchHistory {
  using Entry = redemptions::QueuedSceneSwitch;
  // The prefix this history puts before its log lines, which the shared checks use to build the
  // texts they expect.
  static constexpr const char* tag = "[History]";
  static fs::path file() { return core::folders::appSupport() / "redemption_history.json"; }
  static Entry make(int n) { return finishedSwitch(n); }
  static void add(app::Program& core, Entry e) {
    // Works on the Program's own state record, since entries are added by a function and not by a
    // command; the status command then sees the same list.
    run(redemptions::add_to_scene_switch_history(core.record<redemptions::RedemptionsState>(), e));
  }
  static std::vector<Entry> read(app::Program& core) {
    return run(redemptions::scene_switch_history(core.record<redemptions::RedemptionsState>()));
  }
};
// Offers the same member names as SceneSwitchHistory, which is all the templates below rely on to
// run against either history.
struct SmartHomeHistory {
  using Entry = redemptions::SceneChangeHistoryEntry;
  static constexpr const char* tag = "[SmartHomeHistory]";
  static fs::path file() { return core::folders::appSupport() / "smart_home_history.json"; }
  static Entry make(int n) { return lightChange(n); }
  static void add(app::Program& core, Entry e) {
    run(redemptions::add_to_history(core.record<redemptions::RedemptionsState>(), e));
  }
  static std::vector<Entry> read(app::Program& core) {
    return run(redemptions::smart_home_history(core.record<redemptions::RedemptionsState>()));
  }
};

// H appears only inside a nested type name, from which the compiler cannot deduce it, so callers
// have to write it out.
template <class H>
std::string fileOf(const std::vector<typename H::Entry>& entries) {
  return core::json::dumpPretty(core::json::write(entries));
}
template <class H>
std::vector<std::string> idsOf(const std::vector<typename H::Entry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}
template <class H>
std::vector<std::string> idsInFile() {
  // Decoding the file strictly also checks that what was written can be read back.
  auto read = core::json::readText<std::vector<typename H::Entry>>(slurp(H::file()));
  EXPECT_TRUE(read) << read.error().text;
  // A file that does not decode has already been reported as a failure; the empty list lets the
  // test carry on without touching a result that has no value.
  return read ? idsOf<H>(*read) : std::vector<std::string>{};
}

TEST(RedemptionHistories, TheSceneSwitchFileInItsExactWrittenForm) {
  testing_support::TempHome home;
  {
    app::Program core;
    // Added first, so it ends up last in the file: each later addition goes in front.
    SceneSwitchHistory::add(core, finishedSwitch(1, std::nullopt, redemptions::SwitchStatus::Skipped));
    SceneSwitchHistory::add(core, finishedSwitch(2, 30));
  }
  // Compared character by character, including the indentation, the key order, the written-out
  // nulls and the absence of a final newline.
  EXPECT_EQ(slurp(SceneSwitchHistory::file()), R"([
  {
    "id": "red2_1700000002",
    "redemption_id": "red2",
    "reward_id": "rew",
    "reward_title": "Cam reward",
    "user_name": "viewer2",
    "target_scene": "Cam",
    "duration_seconds": 30,
    "queued_at": 1700000002,
    "status": "completed",
    "error": null
  },
  {
    "id": "red1_1700000001",
    "redemption_id": "red1",
    "reward_id": "rew",
    "reward_title": "Cam reward",
    "user_name": "viewer1",
    "target_scene": "Cam",
    "duration_seconds": null,
    "queued_at": 1700000001,
    "status": "skipped",
    "error": null
  }
])");
  // After a restart the status carries them, compact, newest first.
  app::Program restarted;
  auto status = call(restarted, "get_scene_switch_queue_status");
  ASSERT_TRUE(status.ok) << status.json;
  auto history = (*core::json::parse(status.json))["history"];
  // Stops the test before the index below could reach past the end of a shorter list.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(
      core::json::dump(history[1]),
      R"({"id":"red1_1700000001","redemption_id":"red1","reward_id":"rew","reward_title":"Cam reward",)"
      R"("user_name":"viewer1","target_scene":"Cam","duration_seconds":null,"queued_at":1700000001,"status":"skipped",)"
      R"("error":null})");
}

TEST(RedemptionHistories, TheLightSceneFileInItsExactWrittenForm) {
  testing_support::TempHome home;
  {
    app::Program core;
    // One entry without and one with a duration, so that both forms of the duration and both
    // values of was_temporary reach the file.
    SmartHomeHistory::add(core, lightChange(1));
    SmartHomeHistory::add(core, lightChange(2, 45));
  }
  EXPECT_EQ(slurp(SmartHomeHistory::file()), R"([
  {
    "id": "red2_1700000002",
    "redemption_id": "red2",
    "user_name": "viewer2",
    "scene_id": "scene2",
    "duration_seconds": 45,
    "completed_at": 1700000002,
    "was_temporary": true
  },
  {
    "id": "red1_1700000001",
    "redemption_id": "red1",
    "user_name": "viewer1",
    "scene_id": "scene1",
    "duration_seconds": null,
    "completed_at": 1700000001,
    "was_temporary": false
  }
])");
  // The entries come back from the file alone, as this Program has its own state.
  app::Program restarted;
  auto read = SmartHomeHistory::read(restarted);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].duration_seconds, 45u);
  EXPECT_EQ(read[1].duration_seconds, std::nullopt);

  // An absent duration reads as none, and an empty history is written as "[]".
  auto absent = core::json::readText<redemptions::SceneChangeHistoryEntry>(
      R"({"id":"x","redemption_id":"x","user_name":"v","scene_id":"s","completed_at":1,"was_temporary":false})");
  ASSERT_TRUE(absent) << absent.error().text;
  EXPECT_EQ(absent->duration_seconds, std::nullopt);
  // Calls the save directly with no entries, as additions alone cannot produce an empty history.
  redemptions::save_smart_home_history({});
  EXPECT_EQ(slurp(SmartHomeHistory::file()), "[]");
}

// Starts from a file with the given number of entries, adds one, and compares both file and memory
// with a list worked out here by the same rule.
template <class H>
void checkCapAndOrder(int stored) {
  testing_support::TempHome home;
  std::vector<typename H::Entry> old;
  for (int n = stored; n >= 1; --n) old.push_back(H::make(n));  // newest first
  put(H::file(), fileOf<H>(old));

  app::Program core;
  EXPECT_EQ(idsOf<H>(H::read(core)), idsOf<H>(old));  // a longer file is read in full
  // 1000 lies outside the stored numbers, so the new id cannot coincide with one already in the
  // list.
  H::add(core, H::make(1000));
  auto expected = idsOf<H>(old);
  expected.insert(expected.begin(), H::make(1000).id);
  // With a limit of fifty, 60 stored entries plus one make 61 and the 11 oldest go, whereas 3 plus
  // one make 4 and stay. The cut is at the end, where the oldest are.
  if (expected.size() > redemptions::kHistoryLimit) expected.resize(redemptions::kHistoryLimit);
  EXPECT_EQ(idsInFile<H>(), expected);
  EXPECT_EQ(idsOf<H>(H::read(core)), expected);
}

// 60 and 70 start above the limit, 50 sits exactly on it and loses one entry, and 3 stays below
// it.
TEST(RedemptionHistories, AnAdditionGoesFirstAndCutsTheListToFifty) {
  checkCapAndOrder<SceneSwitchHistory>(60);
  checkCapAndOrder<SmartHomeHistory>(70);
  checkCapAndOrder<SceneSwitchHistory>(50);
  checkCapAndOrder<SmartHomeHistory>(3);
}

// Unlike checkCapAndOrder, this does not read the history before adding. The addition has to load
// the file itself, or its save would replace three entries with one.
template <class H>
void checkInsertBeforeFirstLoad() {
  testing_support::TempHome home;
  std::vector<typename H::Entry> old = {H::make(3), H::make(2), H::make(1)};
  put(H::file(), fileOf<H>(old));
  app::Program core;
  testing_support::LogCapture logs;
  H::add(core, H::make(4));
  EXPECT_EQ(idsInFile<H>(), idsOf<H>({H::make(4), H::make(3), H::make(2), H::make(1)}));
  EXPECT_TRUE(logs.contains(std::string(H::tag) + " Loaded 3 existing items before adding new one"));
}

TEST(RedemptionHistories, AnInsertBeforeTheFirstLoadKeepsTheFilesEntries) {
  checkInsertBeforeFirstLoad<SceneSwitchHistory>();
  checkInsertBeforeFirstLoad<SmartHomeHistory>();
}

// A file that cannot be read may still hold entries: nothing is written over it, and the entries
// added meanwhile join the file's once it reads.
template <class H>
void checkUnreadableFile() {
  testing_support::TempHome home;
  fs::create_directories(H::file());  // exists, and does not read as a file
  app::Program core;
  testing_support::LogCapture logs;
  // The entry cannot be saved yet and is held in memory only.
  H::add(core, H::make(2));
  EXPECT_TRUE(fs::is_directory(H::file()));
  EXPECT_TRUE(logs.contains(std::string(H::tag) + " Not saved: the history file could not be read"));

  fs::remove(H::file());
  put(H::file(), fileOf<H>({H::make(1)}));
  H::add(core, H::make(3));
  // 3 was just added, 2 waited in memory since the failed read, and 1 comes from the file, so
  // nothing from either side is lost.
  EXPECT_EQ(idsInFile<H>(), idsOf<H>({H::make(3), H::make(2), H::make(1)}));
  // Being unreadable is not the same as having bad content, so no copy is set aside.
  EXPECT_TRUE(testing_support::setAsideCopies(H::file()).empty());
}

TEST(RedemptionHistories, AFileThatCannotBeReadIsNotWrittenOver) {
  checkUnreadableFile<SceneSwitchHistory>();
  checkUnreadableFile<SmartHomeHistory>();
}

// The file can be read but not decoded. The history then starts empty, the bad text survives in a
// copy beside the file, and new entries are saved normally. An empty reason accepts whatever the
// parser reports.
template <class H>
void checkBadFile(const std::string& bad, const std::string& reason) {
  SCOPED_TRACE(bad);
  testing_support::TempHome home;
  put(H::file(), bad);
  app::Program core;
  testing_support::LogCapture logs;
  EXPECT_TRUE(H::read(core).empty());
  EXPECT_TRUE(logs.contains(std::string(H::tag) + " Failed to parse history JSON: " + reason)) << reason;

  H::add(core, H::make(7));
  EXPECT_EQ(idsInFile<H>(), std::vector<std::string>{H::make(7).id});
  auto aside = testing_support::setAsideCopies(H::file());
  ASSERT_EQ(aside.size(), 1u);
  // The copy must hold the original text unchanged, so that its entries can still be recovered by
  // hand.
  EXPECT_EQ(slurp(aside[0]), bad);
  // The next write replaces the good file as usual.
  H::add(core, H::make(8));
  EXPECT_EQ(idsInFile<H>(), (std::vector<std::string>{H::make(8).id, H::make(7).id}));
  // Still one copy: replacing a file that decodes does not set it aside.
  EXPECT_EQ(testing_support::setAsideCopies(H::file()).size(), 1u);
}

TEST(RedemptionHistories, ABadFileIsSetAsideAndTheNextWriteKeepsTheNewEntries) {
  // The first text breaks off in the middle of an entry; the second is a complete list followed by
  // more content, which is refused as well.
  checkBadFile<SceneSwitchHistory>("[{\"id\":\"x\"", "");
  checkBadFile<SceneSwitchHistory>("[] []", "");
  auto noStatus = core::json::write(finishedSwitch(1));
  noStatus.erase("status");
  // The first entry here is valid. One bad entry makes the whole file bad, and the good one is not
  // carried over into the new history.
  checkBadFile<SceneSwitchHistory>(
      core::json::dumpPretty(Json::array({core::json::write(finishedSwitch(2)), noStatus})), "missing field `status`");
  auto twice = core::json::dump(core::json::write(lightChange(1)));
  // Position 1 is just after the opening brace, so user_name now occurs twice. This is done in the
  // text because a JSON object in memory holds a key only once.
  twice.insert(1, R"("user_name":"again",)");
  checkBadFile<SmartHomeHistory>("[" + twice + "]", "duplicate field `user_name`");
  checkBadFile<SmartHomeHistory>(
      R"([{"id":"x","redemption_id":"x","user_name":"v","scene_id":"s","completed_at":-1,"was_temporary":false}])",
      "invalid value");
}

TEST(RedemptionHistories, NoFileReadsAsEmptyAndTheFirstAdditionWritesOneEntry) {
  testing_support::TempHome home;
  app::Program core;
  testing_support::LogCapture logs;
  EXPECT_TRUE(SmartHomeHistory::read(core).empty());
  EXPECT_TRUE(logs.contains("[SmartHomeHistory] No history file found at \""));
  // Reading an absent history must not create the file; only an addition does.
  EXPECT_FALSE(fs::exists(SmartHomeHistory::file()));
  SmartHomeHistory::add(core, lightChange(1));
  EXPECT_EQ(idsInFile<SmartHomeHistory>(), std::vector<std::string>{lightChange(1).id});
  EXPECT_TRUE(testing_support::setAsideCopies(SmartHomeHistory::file()).empty());
}

// ---- queue status and master scene -----------------------------------------------------------------

TEST(SceneSwitchQueue, StatusWithNothingQueuedAndOBSAway) {
  testing_support::TempHome home;
  app::Program core;
  auto reply = call(core, "get_scene_switch_queue_status");
  ASSERT_TRUE(reply.ok) << reply.json;
  // All members are present even with nothing to report: null for single values and [] for lists.
  // Without a connection to OBS, the current scene is null and the call still succeeds.
  EXPECT_EQ(
      reply.json,
      R"({"master_scene":null,"current_scene":null,"active_switch":null,"queue":[],"pending_approval":[],"history":[]})");
}

TEST(SceneSwitchQueue, TheMasterSceneTakesAnyTextAndIsNotKeptAcrossARestart) {
  testing_support::TempHome home;
  app::Program core;
  testing_support::LogCapture logs;
  // Main is set first and then the empty text, which has to replace it.
  for (const char* scene : {"Main", ""}) {
    auto set = call(core, "set_master_obs_scene", core::json::dump(Json{{"sceneName", scene}}));
    ASSERT_TRUE(set.ok) << set.json;
    EXPECT_EQ(set.json, "null");
    auto status = *core::json::parse(call(core, "get_scene_switch_queue_status").json);
    // The empty text is stored as a scene name of its own and comes back as "", not as null.
    EXPECT_EQ(status["master_scene"], scene);
  }
  EXPECT_TRUE(logs.contains("[SceneSwitch] Master OBS scene set to: Main"));
  auto refused = call(core, "set_master_obs_scene", R"({"sceneName":5})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, errorText("invalid args `sceneName` for command `set_master_obs_scene`: invalid type: "
                                    "integer `5`, expected a string"));
  app::Program restarted;
  // A new Program starts with null, so the master scene lives in memory only.
  EXPECT_TRUE((*core::json::parse(call(restarted, "get_scene_switch_queue_status").json))["master_scene"].is_null());
}

// Adds nothing to the fixture, which supplies the fake OBS, the Program and the command helper;
// the derived name gives these tests their own suite.
class SceneSwitchQueueObs : public testing_support::ObsTest {};

TEST_F(SceneSwitchQueueObs, StatusCarriesTheListsAndOBSsProgramScene) {
  fake.scenes = {"Main", "Cam"};
  fake.programScene = "Cam";
  connected();
  auto& state = core.record<redemptions::RedemptionsState>();
  // The four entries use the numbers 1 to 4, so a list reported under the wrong member would show
  // up by its ids.
  auto pending = finishedSwitch(1, std::nullopt, redemptions::SwitchStatus::Pending);
  auto queued = finishedSwitch(2, 20, redemptions::SwitchStatus::Queued);
  auto active = finishedSwitch(3, 20, redemptions::SwitchStatus::Active);
  // Fills the lists directly, without going through redemptions, so that the status can be checked
  // by itself. The state and the entries are passed as parameters because a coroutine keeps its
  // parameters in its own frame, while captures would stay in the lambda object.
  run([](redemptions::RedemptionsState& s, redemptions::QueuedSceneSwitch p, redemptions::QueuedSceneSwitch q,
         redemptions::QueuedSceneSwitch a) -> QCoro::Task<> {
    // The lock is awaited before the list behind it is touched, and each list is dealt with in one
    // statement before the next lock is asked for.
    auto pendingLock = s.PENDING_APPROVAL_QUEUE.lock();
    (*co_await std::move(pendingLock)).push_back(p);
    auto pendingLock2 = s.SCENE_SWITCH_QUEUE.lock();
    (*co_await std::move(pendingLock2)).push_back(q);
    auto pendingLock3 = s.ACTIVE_SCENE_SWITCH.lock();
    *co_await std::move(pendingLock3) = a;
  }(state, pending, queued, active));
  SceneSwitchHistory::add(core, finishedSwitch(4));

  auto reply = command("get_scene_switch_queue_status");
  ASSERT_TRUE(reply.ok) << reply.json;
  auto status = *core::json::parse(reply.json);
  // This value comes from the fake OBS, whose program scene was set to Cam above, and not from the
  // stored switches.
  EXPECT_EQ(status["current_scene"], "Cam");
  EXPECT_EQ(status["active_switch"], core::json::write(active));
  EXPECT_EQ(status["queue"], Json::array({core::json::write(queued)}));
  EXPECT_EQ(status["pending_approval"], Json::array({core::json::write(pending)}));
  EXPECT_EQ(status["history"], Json::array({core::json::write(finishedSwitch(4))}));
  // The comparison with the encoded entry would also pass if both sides wrote a wrong status text;
  // this one fixes the literal word.
  EXPECT_EQ(status["active_switch"]["status"], "active");
}

}  // namespace
