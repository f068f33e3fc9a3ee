// The raid module's files and scores: the history with its cap, the starred and excluded lists,
// the matching preferences with their defaults, and the scores of the target search.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/raid/history.h"
#include "features/raid/lists.h"
#include "features/raid/matching.h"
#include "features/raid/scoring.h"
#include "core/folders.h"
#include "core/json.h"
#include "support/support.h"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::LogCapture;

// Runs the raid commands by name, as a caller of the program would, while the tests look at the
// files those commands leave behind. outcome() serves exact comparisons of text, including errors;
// result() serves calls that have to succeed and whose JSON is examined further.
class RaidFiles : public ::testing::Test {
 public:
  // "ok: <result>" or the error text.
  std::string outcome(const std::string& name, const std::string& args = "{}") {
    auto reply = testing_support::call(core, name, args);
    if (reply.ok) return "ok: " + reply.json;
    // An error reply is itself a JSON string, so it is parsed to remove the quotes and escapes
    // before the text is compared.
    return core::json::parse(reply.json)->get<std::string>();
  }
  Json result(const std::string& name, const std::string& args = "{}") {
    auto reply = testing_support::call(core, name, args);
    // ASSERT_TRUE cannot be used here because it returns without a value. After a failed call the
    // function therefore goes on and returns the parsed error text.
    EXPECT_TRUE(reply.ok) << reply.json;
    return Json::parse(reply.json);
  }
  std::filesystem::path file(const char* name) const { return core::folders::appSupport() / name; }

  // Declared before the program, so the temporary home is in place when the program is constructed
  // and outlives it.
  testing_support::TempHome home;
  app::Program core;
};

// Name and picture are derived from the user id: "new-1" gives "Name new-1" and a picture address
// ending in new-1. The viewer count is fixed at 12, which the history test checks again.
std::string raidArgs(const std::string& userId, const std::string& raidType) {
  return Json{{"userId", userId},
              {"displayName", "Name " + userId},
              {"profileImageUrl", "https://img/" + userId},
              {"viewerCount", 12},
              {"raidType", raidType}}
      .dump();
}

TEST_F(RaidFiles, HistoryStartsEmptyAndMakesItsFolder) {
  // Even the folder is gone, so the read has to cope without it. It creates the folder but writes
  // no history file.
  std::filesystem::remove_all(core::folders::appSupport());
  EXPECT_EQ(outcome("get_raid_history"), R"(ok: {"outgoing":[],"incoming":[]})");
  EXPECT_TRUE(std::filesystem::is_directory(core::folders::appSupport()));
  EXPECT_FALSE(std::filesystem::exists(file("raid_history.json")));
}

TEST_F(RaidFiles, RecordedRaidsGoFirstAndTheListKeepsTheNewest100) {
  // Fills the outgoing list exactly to its cap. The newest record stands first, so o-0 counts as
  // the newest and o-99 as the oldest.
  raid::RaidHistory full;
  for (int i = 0; i < 100; ++i)
    full.outgoing.push_back({"o-" + std::to_string(i), "outgoing", "u", "Old", "", 1, "2026-01-01T00:00:00+00:00"});
  ASSERT_TRUE(raid::save_raid_history(full));

  LogCapture log;
  // The same raid is recorded twice on purpose: equal arguments must still give two records, each
  // with an id of its own.
  const auto first = result("record_raid", raidArgs("new-1", "outgoing"));
  const auto second = result("record_raid", raidArgs("new-1", "outgoing"));
  EXPECT_TRUE(log.contains("[Raid] Recorded outgoing raid"));
  // Only the exact text "outgoing" is an outgoing raid; the others keep their own text.
  for (const char* type : {"Outgoing", "incoming", "", "sideways"})
    EXPECT_TRUE(result("record_raid", raidArgs(std::string("t-") + type, type)).is_string()) << type;

  const auto history = raid::load_raid_history();
  // Each answer is the id of the record it made.
  EXPECT_EQ(second, history.outgoing[0].id);
  EXPECT_EQ(first, history.outgoing[1].id);
  ASSERT_EQ(history.outgoing.size(), 100u);
  EXPECT_EQ(history.outgoing[0].userId, "new-1");
  EXPECT_EQ(history.outgoing[1].userId, "new-1");  // never merged
  EXPECT_NE(history.outgoing[0].id, history.outgoing[1].id);
  // Two new records in front of 100 old ones make 102, so the last two, o-98 and o-99, fall off.
  // o-0 moves to index 2 and o-97 becomes the last.
  EXPECT_EQ(history.outgoing[2].id, "o-0");
  EXPECT_EQ(history.outgoing.back().id, "o-97");
  ASSERT_EQ(history.incoming.size(), 4u);
  // The incoming list also has its newest record first, so the last type sent, "sideways", is at
  // the front and the first one, "Outgoing", at the end.
  EXPECT_EQ(history.incoming[0].raidType, "sideways");
  EXPECT_EQ(history.incoming[3].raidType, "Outgoing");

  const raid::RaidRecord& newest = history.outgoing[0];
  EXPECT_EQ(newest.displayName, "Name new-1");
  EXPECT_EQ(newest.profileImageUrl, "https://img/new-1");
  EXPECT_EQ(newest.viewerCount, 12u);
  // The id has the form of a random UUID in lower case: the 4 marks the version, and the group
  // after it starts with 8, 9, a or b.
  EXPECT_TRUE(
      std::regex_match(newest.id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
      << newest.id;
  // The time is in UTC with the offset written as +00:00, not as Z. The fraction of a second may
  // be absent or have 3, 6 or 9 digits.
  const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00$)");
  for (const auto& r : history.incoming) EXPECT_TRUE(std::regex_match(r.timestamp, stamp)) << r.timestamp;
}

// A raid cancelled before it went out takes its record back by id, from either list; the file
// keeps its form, and an id no record has changes nothing.
TEST_F(RaidFiles, ARecordIsTakenBackByItsId) {
  const auto out1 = result("record_raid", raidArgs("1", "outgoing")).get<std::string>();
  const auto in1 = result("record_raid", raidArgs("2", "incoming")).get<std::string>();
  const auto out2 = result("record_raid", raidArgs("3", "outgoing")).get<std::string>();
  struct Step {
    std::string id;
    std::string answer;
    std::vector<std::string> outgoing, incoming;  // user ids left
  };
  // The steps share one file, and each expects what the earlier ones left. Removing out1 a second
  // time answers false because its record is already gone, and an empty id counts as unknown. in1
  // shows that the caller need not say which list the record is in.
  const Step steps[] = {
      {out1, "ok: true", {"3"}, {"2"}}, {out1, "ok: false", {"3"}, {"2"}}, {"no-such-id", "ok: false", {"3"}, {"2"}},
      {"", "ok: false", {"3"}, {"2"}},  {in1, "ok: true", {"3"}, {}},      {out2, "ok: true", {}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.id);
    // Read anew for each step, so that a step answering false can be held against the exact bytes
    // it started from.
    const auto before = testing_support::slurp(file("raid_history.json"));
    EXPECT_EQ(outcome("remove_raid_record", Json{{"id", step.id}}.dump()), step.answer);
    const auto history = raid::load_raid_history();
    std::vector<std::string> outgoing, incoming;
    for (const auto& r : history.outgoing) outgoing.push_back(r.userId);
    for (const auto& r : history.incoming) incoming.push_back(r.userId);
    EXPECT_EQ(outgoing, step.outgoing);
    EXPECT_EQ(incoming, step.incoming);
    if (step.answer == "ok: false") {
      EXPECT_EQ(testing_support::slurp(file("raid_history.json")), before);
    }
  }
  // With the last record gone the file still exists and keeps both keys with empty lists.
  EXPECT_EQ(testing_support::slurp(file("raid_history.json")), "{\n  \"outgoing\": [],\n  \"incoming\": []\n}");
  EXPECT_EQ(outcome("remove_raid_record", "{}"),
            "invalid args `id` for command `remove_raid_record`: command remove_raid_record missing required key id");
}

TEST_F(RaidFiles, AHistoryWithOneBadRecordReadsEmptyAndIsSetAsideBeforeTheNextRaid) {
  const auto path = file("raid_history.json");
  // The viewer count of -1 is the one thing wrong here. It does not fit an unsigned field, and
  // that single record makes the entire history read as empty.
  const std::string damaged =
      R"({"outgoing": [{"id": "a", "raidType": "outgoing", "userId": "1", "displayName": "A", "profileImageUrl": "",)"
      R"( "viewerCount": -1, "timestamp": "2026-01-01T00:00:00+00:00"}], "incoming": []})";
  testing_support::put(path, damaged);
  EXPECT_EQ(outcome("get_raid_history"), R"(ok: {"outgoing":[],"incoming":[]})");
  EXPECT_TRUE(testing_support::setAsideCopies(path).empty());  // reading alone moves nothing

  // Recording saves a new history over the file, so the one that could not be read is first moved
  // to a copy. Without that step the old records would be lost.
  EXPECT_TRUE(result("record_raid", raidArgs("9", "outgoing")).is_string());
  const auto copies = testing_support::setAsideCopies(path);
  ASSERT_EQ(copies.size(), 1u);
  // The copy holds the old text byte for byte, while the new file starts over with just the raid
  // recorded now.
  EXPECT_EQ(testing_support::slurp(copies[0]), damaged);
  EXPECT_EQ(raid::load_raid_history().outgoing.size(), 1u);
}

TEST_F(RaidFiles, StreamerLists) {
  // The login is the id with an "l" in front, so "a" has the login "la". The expected entries
  // below rely on that.
  const auto entry = [](const std::string& id, const std::string& name) {
    return Json{{"entry", {{"userId", id}, {"displayName", name}, {"login", "l" + id}, {"profileImageUrl", ""}}}}
        .dump();
  };
  const auto lists = [](Json starred, Json excluded) {
    return "ok: " + Json{{"starred", std::move(starred)}, {"excluded", std::move(excluded)}}.dump();
  };
  const Json a = {{"userId", "a"}, {"displayName", "Alpha"}, {"login", "la"}, {"profileImageUrl", ""}};
  const Json b = {{"userId", "b"}, {"displayName", "Beta"}, {"login", "lb"}, {"profileImageUrl", ""}};
  // This id differs from the first one in case alone. Starring both has to leave two entries,
  // since ids are compared exactly.
  const Json bigA = {{"userId", "A"}, {"displayName", "Big"}, {"login", "lA"}, {"profileImageUrl", ""}};
  struct Step {
    std::string command, args, outcome;
    std::vector<std::string> logged;  // the raid lines the step logs
  };
  // Each step starts from the lists the one before it saved.
  const std::vector<Step> steps = {
      {"unstar_streamer",
       R"({"userId":"nobody"})",
       lists(Json::array(), Json::array()),
       {"[Raid] Unstarred streamer: nobody"}},
      {"exclude_streamer",
       entry("a", "Alpha"),
       lists(Json::array(), Json::array({a})),
       {"[Raid] Excluded streamer: Alpha"}},
      {"star_streamer",
       entry("a", "Alpha"),
       lists(Json::array({a}), Json::array()),
       {"[Raid] Starred streamer: Alpha"}},
      {"star_streamer", entry("a", "Renamed"), lists(Json::array({a}), Json::array()), {}},
      {"star_streamer",
       entry("A", "Big"),
       lists(Json::array({a, bigA}), Json::array()),
       {"[Raid] Starred streamer: Big"}},
      {"exclude_streamer",
       entry("b", "Beta"),
       lists(Json::array({a, bigA}), Json::array({b})),
       {"[Raid] Excluded streamer: Beta"}},
      {"exclude_streamer",
       entry("a", "Alpha"),
       lists(Json::array({bigA}), Json::array({b, a})),
       {"[Raid] Excluded streamer: Alpha"}},
      {"unexclude_streamer",
       R"({"userId":"b"})",
       lists(Json::array({bigA}), Json::array({a})),
       {"[Raid] Unexcluded streamer: b"}},
      {"star_streamer",
       R"({"entry":{"userId":"c","displayName":"C","profileImageUrl":""}})",
       "invalid args `entry` for command `star_streamer`: missing field `login`",
       {}},
  };
  const auto path = file("raid_preferences.json");
  for (const auto& step : steps) {
    // A key the lists do not know shows whether the step wrote the file: a save drops it.
    auto before = testing_support::slurp(path);
    // Cuts off the closing brace and adds the extra key before a new one. This relies on the saved
    // file ending in the brace, with no newline after it.
    if (!before.empty()) testing_support::put(path, before.substr(0, before.size() - 1) + ",\"stray\": 1}");
    LogCapture log;
    EXPECT_EQ(outcome(step.command, step.args), step.outcome) << step.command << " " << step.args;
    std::vector<std::string> raidLines;
    for (const auto& line : log.lines())
      if (line.starts_with("[Raid]")) raidLines.push_back(line);
    EXPECT_EQ(raidLines, step.logged) << step.command << " " << step.args;
    // A command that succeeds writes the file even when the lists stay the same, as with the
    // repeated star or the unknown id. The refused entry leaves the extra key where it was.
    const bool saved = testing_support::slurp(path).find("stray") == std::string::npos;
    EXPECT_EQ(saved, step.outcome.starts_with("ok")) << step.command << " " << step.args;
  }
  // The extra key did not make the file count as damaged: unknown keys are ignored on reading, so
  // no copy was set aside.
  EXPECT_TRUE(testing_support::setAsideCopies(path).empty());
}

// The order of the keys matters, because the first read is compared with this text as it stands
// and the saved file is compared with a dump made from it.
const char* const kDefaultPrefs =
    R"({"requireSameLanguage":false,"viewerMin":10,"viewerMax":10000,"tagWeight":10,"languageBonus":30,)"
    R"("autoRaidOnEnd":false,"excludedTagPatterns":[],"includedTagPatterns":[],"exclusionPenalty":25,)"
    R"("followerWeight":15,"followedWeight":20,"reciprocityWeight":20,"priorityPreset":"mutual",)"
    R"("titleIncludePatterns":[],"titleExcludePatterns":[],"selectedRaidTarget":null,)"
    R"("autoEndDivedeAfterRaid":false,"autoEndDelaySeconds":5})";

TEST_F(RaidFiles, MatchingPreferencesReadWholeOrAsTheDefaults) {
  const auto path = file("raid_matching_prefs.json");
  EXPECT_EQ(outcome("get_matching_preferences"), std::string("ok: ") + kDefaultPrefs);
  EXPECT_FALSE(std::filesystem::exists(path));

  const Json defaults = Json::parse(kDefaultPrefs);
  // Every value here differs from its default, so a result mixing file and defaults would show.
  // Keys such as followerWeight are left out and have to be filled in from the defaults.
  const Json written = Json::parse(
      R"({"requireSameLanguage":true,"viewerMin":1,"viewerMax":2,"tagWeight":3,"languageBonus":4,"exclusionPenalty":9})");
  // Erasing a key that is not there changes nothing, so without("none") gives the complete text.
  auto without = [&](const char* key) {
    Json j = written;
    j.erase(key);
    return j.dump();
  };
  struct Case {
    const char* label;
    std::string file;
    Json expected;
  };
  Json fromFile = defaults;
  for (const auto& [k, v] : written.items()) fromFile[k] = v;
  // Reading is all or nothing: one bad value and even the good ones beside it give way to the
  // defaults. 4294967296 is one more than 32 bits can hold, 10.0 is refused although it is a whole
  // number, null is not the same as a missing key, and a repeated key is refused even with equal
  // values.
  const std::vector<Case> cases = {
      {"the optional keys missing", without("none"), fromFile},
      {"viewerMin missing", without("viewerMin"), defaults},
      {"a negative integer",
       R"({"requireSameLanguage":true,"viewerMin":1,"viewerMax":-1,"tagWeight":3,"languageBonus":4})", defaults},
      {"a fraction", R"({"requireSameLanguage":true,"viewerMin":1,"viewerMax":10.0,"tagWeight":3,"languageBonus":4})",
       defaults},
      {"beyond 32 bits",
       R"({"requireSameLanguage":true,"viewerMin":1,"viewerMax":4294967296,"tagWeight":3,"languageBonus":4})",
       defaults},
      {"a null",
       R"({"requireSameLanguage":true,"viewerMin":1,"viewerMax":2,"tagWeight":3,"languageBonus":4,"autoEndDelaySeconds":null})",
       defaults},
      {"a key twice",
       R"({"requireSameLanguage":true,"viewerMin":1,"viewerMin":1,"viewerMax":2,"tagWeight":3,"languageBonus":4})",
       defaults},
      {"trailing text", without("none") + "x", defaults},
  };
  for (const auto& c : cases) {
    testing_support::put(path, c.file);
    EXPECT_EQ(result("get_matching_preferences"), c.expected) << c.label;
  }
}

TEST_F(RaidFiles, MatchingPreferencesAreSavedAsSent) {
  const auto path = file("raid_matching_prefs.json");
  std::filesystem::remove_all(core::folders::appSupport());  // the save makes the folder
  Json prefs = Json::parse(kDefaultPrefs);
  // A lower bound above the upper one and a repeated pattern are stored as sent; saving neither
  // corrects nor refuses them.
  prefs["viewerMin"] = 500;
  prefs["viewerMax"] = 5;
  prefs["titleExcludePatterns"] = {"rerun", "rerun"};
  prefs["selectedRaidTarget"] = "1234";
  // A missing optional key is written with its default, here "mutual", and the unknown key is
  // dropped on saving.
  prefs.erase("priorityPreset");
  prefs["unknown"] = true;
  LogCapture log;
  EXPECT_EQ(outcome("save_matching_prefs", Json{{"prefs", prefs}}.dump()), "ok: null");
  EXPECT_TRUE(log.contains("[Raid] Saved matching preferences"));

  prefs.erase("unknown");
  prefs["priorityPreset"] = "mutual";
  // Starting from the defaults keeps their key order. prefs itself now has priorityPreset at its
  // end, so its own dump would not match the text of the file.
  Json expected = Json::parse(kDefaultPrefs);
  for (const auto& [k, v] : prefs.items()) expected[k] = v;
  EXPECT_EQ(result("get_matching_preferences"), expected);
  const auto text = testing_support::slurp(path);
  EXPECT_EQ(text, expected.dump(2));  // two-space indent, no newline at the end

  // An argument the record refuses writes nothing.
  Json lacking = expected;
  // tagWeight has no default to fall back on, so leaving it out refuses the whole argument, unlike
  // priorityPreset above.
  lacking.erase("tagWeight");
  EXPECT_EQ(outcome("save_matching_prefs", Json{{"prefs", lacking}}.dump()),
            "invalid args `prefs` for command `save_matching_prefs`: missing field `tagWeight`");
  EXPECT_EQ(testing_support::slurp(path), text);

  // A file that does not read is set aside before a save replaces it.
  testing_support::put(path, "{\"viewerMin\": 1}");
  // The file lacks required keys and so does not read. The earlier saves replaced readable files
  // and left no copy, which is why exactly one is expected.
  EXPECT_EQ(outcome("save_matching_prefs", Json{{"prefs", expected}}.dump()), "ok: null");
  EXPECT_EQ(testing_support::setAsideCopies(path).size(), 1u);
}

// ---- scores ----------------------------------------------------------------------------------

raid::TwitchDivedeData stream(std::uint32_t viewers, std::string language, std::vector<std::string> tags,
                              std::string title) {
  raid::TwitchDivedeData s;
  // Differs from the "me" of the streamer's own data, so the filter does not take this stream for
  // the streamer's own unless a test changes the id.
  s.user_id = "other";
  s.title = std::move(title);
  s.viewer_count = viewers;
  s.language = std::move(language);
  s.tags = std::move(tags);
  return s;
}

TEST(RaidScoring, Scores) {
  // The first value is the time of the last raid on that streamer, the second the number of raids
  // received from them. raidedBack earns neither the bonus for a streamer never raided nor the one
  // for raids received, which keeps the sums using it short.
  const raid::RaidedBefore never{std::nullopt, 0}, raidedYouOnce{std::nullopt, 1}, raidedYouTwice{std::nullopt, 2},
      raidedBack{"2026-01-01T00:00:00+00:00", 0};
  raid::RaidMatchingPreferences prefs;
  // Patterns match any part of a text and ignore case: "RERUN" finds "Rerun", "rerun-1" and "Rerun
  // 2", and "chill" finds "Chill Chess".
  prefs.excludedTagPatterns = {"RERUN"};
  prefs.titleIncludePatterns = {"chill"};
  const raid::OwnDivede own{"me", 100, "en", {"English", "Chess"}};

  // 12 similarity + 2 shared tags x 10 + 40 - 25 + 20 + 30 language + 20 reciprocity + 25 never raided.
  EXPECT_EQ(
      raid::category_score(stream(150, "en", {"English", "Chess", "Rerun"}, "Chill Chess"), own, prefs, raidedYouOnce),
      142u);
  // 45, two excluded tags stop at 0 before the title bonus: 20.
  raid::RaidMatchingPreferences floor = prefs;
  // With 5 for the one shared tag the sum is 40 + 5 - 50 = -5, so the stop at 0 makes a
  // difference. The default weight of 10 would land on 0 by itself and give 20 either way. Twice
  // the own viewers adds nothing for similarity.
  floor.tagWeight = 5;
  const raid::OwnDivede noLanguage{"me", 100, "", {"English"}};
  EXPECT_EQ(raid::category_score(stream(200, "en", {"English", "rerun-1", "Rerun 2"}, "so chill"), noLanguage, floor,
                                 raidedBack),
            20u);
  // An empty title-exclude pattern takes 25 from every stream, not below 0.
  raid::RaidMatchingPreferences emptyPattern;
  emptyPattern.titleExcludePatterns = {""};
  EXPECT_EQ(raid::category_score(stream(100, "de", {}, "x"), own, emptyPattern, raidedBack), 40u);  // 25 + 40 - 25
  // Own viewer count 0: the same 0 is alike, 1 is not.
  const raid::OwnDivede empty{"me", 0, "", {}};
  EXPECT_EQ(raid::category_score(stream(0, "", {}, ""), empty, raid::RaidMatchingPreferences{}, raidedBack), 65u);
  EXPECT_EQ(raid::category_score(stream(1, "", {}, ""), empty, raid::RaidMatchingPreferences{}, raidedBack), 40u);

  // Without the 50 for two raids received, the 60 and 35 remain, which is the 95 of a follower
  // never raided and never raiding.
  EXPECT_EQ(raid::follower_score(raidedYouTwice), 145u);  // 60 + 50 + 35
  EXPECT_EQ(raid::follower_score(never), 95u);
  EXPECT_EQ(raid::followed_score(raidedYouTwice), 120u);  // 50 + 40 + 30
  EXPECT_EQ(raid::followed_score(never), 80u);
  // A raid already sent takes away the 30, leaving the bare 50 of a followed channel.
  EXPECT_EQ(raid::followed_score(raidedBack), 50u);
}

TEST(RaidScoring, CategoryFilter) {
  raid::RaidMatchingPreferences prefs;
  prefs.requireSameLanguage = true;
  const raid::OwnDivede english{"me", 100, "en", {}}, unknown{"me", 100, "", {}};
  // Captures the preferences by reference, so the changed range at the end of the test applies to
  // the calls after it.
  auto passes = [&](raid::TwitchDivedeData s, const raid::OwnDivede& own) {
    return raid::passes_category_filter(s, own, prefs);
  };
  // The default bounds of 10 and 10000 belong to the range themselves; 9 and 10001 are the nearest
  // values outside.
  EXPECT_TRUE(passes(stream(10, "en", {}, ""), english));
  EXPECT_TRUE(passes(stream(10000, "en", {}, ""), english));
  EXPECT_FALSE(passes(stream(9, "en", {}, ""), english));
  EXPECT_FALSE(passes(stream(10001, "en", {}, ""), english));
  // Language codes are compared exactly, so "EN" is not "en".
  EXPECT_FALSE(passes(stream(50, "EN", {}, ""), english));
  EXPECT_TRUE(passes(stream(50, "de", {}, ""), unknown));  // an unknown own language does not filter
  auto self = stream(50, "en", {}, "");
  // Range and language would both let this stream pass, so the matching user id alone keeps it
  // out.
  self.user_id = "me";
  EXPECT_FALSE(passes(self, english));
  // With the bounds the wrong way round, 150 is below the minimum and above the maximum, so no
  // viewer count can pass.
  prefs.viewerMin = 200;
  prefs.viewerMax = 100;
  EXPECT_FALSE(passes(stream(150, "en", {}, ""), english));
}

}  // namespace
