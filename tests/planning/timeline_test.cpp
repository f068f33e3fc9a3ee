// The run-of-show timeline: its clock on the test clock, the plan's section commands, and the file
// that carries both into the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/timeline/clock.h"
#include "features/timeline/commands.h"
#include "features/timeline/plan.h"
#include "features/timeline/store.h"
#include "core/clock.h"
#include "core/json.h"
#include "features/timeline/state.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using testing_support::call;
using testing_support::put;
using testing_support::run;
using testing_support::setAsideCopies;
using testing_support::slurp;

// Version 4 in its usual lower-case form; upper-case hex digits do not match.
const std::regex kUuidV4(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

// Doubled braces are how fmt writes a literal brace. The text sits on one line, while the
// program's own saves are indented, so a save is noticed even if it stores the same number of
// seconds.
std::string fileOf(std::uint64_t pausedSeconds) {
  return fmt::format(R"({{"config": null, "started_at_unix": null, "paused_elapsed_seconds": {}, "is_paused": true}})",
                     pausedSeconds);
}

// Decodes one argument into the type the command takes. A value that does not decode fails the
// test and is replaced by an empty T, so the caller can go on.
template <class T>
T arg(const Json& args, const char* key) {
  auto value = core::json::read<T>(args.at(key));
  EXPECT_TRUE(value) << key;
  return value ? std::move(*value) : T{};
}

// The commands on a timeline state of the test's own: a new one stands for a new run of the
// program. The page's road through the dispatcher is the same but for the program's own state.
struct Timeline : ::testing::Test {
  testing_support::TempHome home;
  // Time stands still between calls to advance, which is why the tests can expect exact seconds.
  core::TestClock clock;
  // Replaced by restart() to act as the next run. It is separate from the timeline record inside
  // core, so changes made through ok() do not show there.
  std::optional<timeline::SharedState> state{std::in_place};
  // Used by error() and by the test of undecodable arguments. It shares the home folder with
  // state, and therefore the timeline file too.
  app::Program core;

  // Picks the function by its page name, decodes the arguments by their page keys, and runs it to
  // the end before returning the resulting state as JSON. A name not listed here fails the test.
  Json ok(const std::string& name, const Json& args = Json::object()) {
    using namespace timeline;
    SharedState& s = *state;
    TimelineState answer;
    // A save that fails is the command's error; here every save succeeds.
    auto done = [](core::Result<TimelineState> r) {
      EXPECT_TRUE(r) << r.error().text;
      return r ? std::move(*r) : TimelineState{};
    };
    // The state query is the one command here that gives its answer plainly; the others return a
    // result that may hold an error and so pass through done.
    if (name == "timeline_get_state") answer = timeline_get_state(s);
    else if (name == "timeline_init") answer = done(run(timeline_init(s)));
    else if (name == "timeline_start") answer = done(run(timeline_start(s)));
    else if (name == "timeline_pause") answer = done(run(timeline_pause(s)));
    else if (name == "timeline_reset") answer = done(run(timeline_reset(s)));
    else if (name == "timeline_jump_to") answer = done(run(timeline_jump_to(arg<std::uint64_t>(args, "seconds"), s)));
    else if (name == "timeline_add_section")
      answer = done(
          run(timeline_add_section(arg<std::string>(args, "key"), arg<std::optional<std::string>>(args, "subkey"),
                                   arg<std::uint32_t>(args, "startMinutes"),
                                   arg<std::uint32_t>(args, "durationMinutes"), arg<std::string>(args, "color"), s)));
    else if (name == "timeline_update_section")
      answer = done(run(timeline_update_section(arg<TimelineSection>(args, "section"), s)));
    else if (name == "timeline_remove_section")
      answer = done(run(timeline_remove_section(arg<std::string>(args, "sectionId"), s)));
    else if (name == "timeline_update_config")
      answer = done(run(timeline_update_config(arg<TimelineConfig>(args, "config"), s)));
    else if (name == "timeline_set_theme") answer = done(run(timeline_set_theme(arg<TimelineTheme>(args, "theme"), s)));
    else ADD_FAILURE() << "no command " << name;
    return core::json::write(answer);
  }
  // Through the dispatcher, as the page calls it.
  std::string error(const std::string& name, const Json& args) {
    // Goes to the program's own state, not the fixture's. The refusal is a JSON string, parsed to
    // get at the plain text.
    auto reply = call(core, name, core::json::dump(args));
    EXPECT_FALSE(reply.ok) << name << " succeeded";
    return core::json::parse(reply.json)->get<std::string>();
  }
  // Only the memory is dropped. The file stays, and the test clock keeps its time, as it would
  // between two real runs.
  void restart() {
    state.reset();
    state.emplace();
  }
  std::string file() { return slurp(timeline::get_timeline_path()); }
  // Lists the section names in plan order, so one comparison covers both which sections exist and
  // how they are sorted.
  static std::vector<std::string> keys(const Json& state) {
    std::vector<std::string> out;
    for (const auto& s : state["config"]["sections"]) out.push_back(s["key"]);
    return out;
  }
  // Turns the null for "no section" into an empty optional, so expected values can be written as
  // either a name or nothing.
  static std::optional<std::string> key(const Json& section) {
    return section.is_null() ? std::nullopt : std::optional<std::string>(section["key"]);
  }
};

TEST_F(Timeline, AFreshRunHasTheDefaultPlanWithFreshIdsAndAStoppedClock) {
  const Json state = ok("timeline_get_state");
  EXPECT_EQ(state["is_running"], false);
  EXPECT_EQ(state["elapsed_seconds"], 0);
  // The clock has not started, yet second 0 already lies in the first section, so the current and
  // next sections are filled in.
  EXPECT_EQ(key(state["current_section"]), "Intro");
  EXPECT_EQ(key(state["next_section"]), "Main Content");
  EXPECT_EQ(state["progress_percent"], 0);
  EXPECT_TRUE(state["started_at"].is_null());
  const Json& config = state["config"];
  EXPECT_EQ(config["name"], "Default Timeline");
  EXPECT_EQ(config["total_duration_minutes"], 180);
  EXPECT_EQ(config["theme"], "modern");
  // The id is random, so it is taken from the answer itself and set into the expected text; the
  // comparison then covers all the other fields.
  EXPECT_EQ(config["sections"][1],
            Json::parse(fmt::format(R"({{"id":"{}","key":"Main Content","subkey":null,"start_minutes":15,)"
                                    R"("duration_minutes":120,"color":"#06b6d4"}})",
                                    config["sections"][1]["id"].get<std::string>())));
  EXPECT_EQ(config["sections"][2]["subkey"], "Q&A");
  EXPECT_TRUE(std::regex_match(config["id"].get<std::string>(), kUuidV4));
  EXPECT_FALSE(std::filesystem::exists(timeline::get_timeline_path())) << "reading saves nothing";

  // Nothing was saved, so the second run makes its plan anew, with other ids for the plan and its
  // sections.
  restart();
  const Json again = ok("timeline_get_state");
  EXPECT_NE(again["config"]["id"], config["id"]);
  EXPECT_NE(again["config"]["sections"][0]["id"], config["sections"][0]["id"]);
}

// Every clock command from every state, then ten seconds on: whether it runs, what it shows, and
// whether the file was written. Each run starts with a file that holds 300 stored seconds, put
// back just before the command.
TEST_F(Timeline, ClockCommandsMoveBetweenStatesAsTheTransitionTableSays) {
  // Running is 100 seconds after a start. Paused is the same followed by a pause of 50 seconds.
  // Restored is stopped, but with the 300 seconds that init took from the file.
  enum class From { Stopped, Running, Paused, Restored };
  struct Case {
    From from;
    std::string command;
    bool running;
    // The first is the answer's value, the second the value after ten more seconds. They differ
    // exactly when the clock runs.
    std::uint64_t elapsed, tenSecondsOn;
    bool writes;
    // Tells a clock that was started in this run from one that was not; a pause keeps the start
    // time, while restored seconds do not bring one.
    bool startedAt;
  };
  // A reset runs on from 0 once the clock has been started, even out of a pause, but leaves a
  // stopped or restored one stopped. A jump keeps whichever state it finds. A pause saves only
  // when it stops a running clock; start, reset and jump save from every state. Init takes the
  // file's 300 seconds only if the clock was not started in this run.
  const Case cases[] = {
      {From::Stopped, "timeline_start", true, 0, 10, true, true},
      {From::Stopped, "timeline_pause", false, 0, 0, false, false},
      {From::Stopped, "timeline_reset", false, 0, 0, true, false},
      {From::Stopped, "timeline_jump_to", false, 600, 600, true, false},
      {From::Stopped, "timeline_init", false, 300, 300, false, false},
      {From::Running, "timeline_start", true, 100, 110, true, true},
      {From::Running, "timeline_pause", false, 100, 100, true, true},
      {From::Running, "timeline_reset", true, 0, 10, true, true},
      {From::Running, "timeline_jump_to", true, 600, 610, true, true},
      {From::Running, "timeline_init", true, 100, 110, false, true},  // the run's state wins over the file
      {From::Paused, "timeline_start", true, 100, 110, true, true},
      {From::Paused, "timeline_pause", false, 100, 100, false, true},
      {From::Paused, "timeline_reset", true, 0, 10, true, true},
      {From::Paused, "timeline_jump_to", false, 600, 600, true, true},
      {From::Paused, "timeline_init", false, 100, 100, false, true},
      {From::Restored, "timeline_start", true, 300, 310, true, true},
      {From::Restored, "timeline_pause", false, 300, 300, false, false},
      {From::Restored, "timeline_reset", false, 0, 0, true, false},
      {From::Restored, "timeline_jump_to", false, 600, 600, true, false},
      {From::Restored, "timeline_init", false, 300, 300, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("from {} {}", static_cast<int>(c.from), c.command));
    // Needed before the setup, because init reads it for the Restored cases.
    put(timeline::get_timeline_path(), fileOf(300));
    restart();
    if (c.from == From::Running || c.from == From::Paused) {
      ok("timeline_start");
      clock.advance(100s);
    }
    if (c.from == From::Paused) {
      // The 50 seconds after this must not count: the table expects 100 from Paused, not 150.
      ok("timeline_pause");
      clock.advance(50s);
    }
    if (c.from == From::Restored) ok("timeline_init");
    // Start and pause in the setup save as well, so the known text is put back to make any change
    // below the work of the tested command.
    put(timeline::get_timeline_path(), fileOf(300));
    const Json args = c.command == "timeline_jump_to" ? Json{{"seconds", 600}} : Json::object();
    const Json answer = ok(c.command, args);
    EXPECT_EQ(answer["is_running"], c.running);
    EXPECT_EQ(answer["elapsed_seconds"], c.elapsed);
    EXPECT_EQ(!answer["started_at"].is_null(), c.startedAt);
    // Any difference in the text counts as a write.
    EXPECT_EQ(file() != fileOf(300), c.writes) << file();
    // Moves on and asks again, because is_running alone would not show whether the seconds really
    // advance.
    clock.advance(10s);
    EXPECT_EQ(ok("timeline_get_state")["elapsed_seconds"], c.tenSecondsOn);
  }
}

TEST_F(Timeline, SectionsAndProgressFollowTheElapsedTime) {
  struct Case {
    std::uint64_t seconds;
    std::optional<std::string> current, next;
    float progress;
  };
  // The plan lasts 180 minutes, or 10800 seconds. Intro covers minutes 0 to 15, so second 899 is
  // its last and 900 belongs to Main Content. At 10800 no section is left. Second 50000 would come
  // to about 463 percent and is held at 100.
  const Case cases[] = {
      {899, "Intro", "Main Content", 899.0f / 10800 * 100},
      {900, "Main Content", "Wrap Up", 900.0f / 10800 * 100},  // the end of a section is not in it
      {10799, "Wrap Up", std::nullopt, 10799.0f / 10800 * 100},
      {10800, std::nullopt, std::nullopt, 100},
      {50000, std::nullopt, std::nullopt, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const Json state = ok("timeline_jump_to", {{"seconds", c.seconds}});
    EXPECT_EQ(key(state["current_section"]), c.current);
    EXPECT_EQ(key(state["next_section"]), c.next);
    // Progress is worked out in single precision, so it is compared with a tolerance of a few
    // rounding steps.
    EXPECT_FLOAT_EQ(state["progress_percent"].get<float>(), c.progress);
  }

  Json config = ok("timeline_get_state")["config"];
  // With no duration there is nothing to divide by; progress must then be 0 and not an error or a
  // value that is not a number.
  config["total_duration_minutes"] = 0;
  ok("timeline_update_config", {{"config", config}});
  EXPECT_EQ(ok("timeline_jump_to", {{"seconds", 600}})["progress_percent"], 0);
}

TEST_F(Timeline, APausedClockComesBackRestoredInTheNextRunAndResumesFromThere) {
  ok("timeline_start");
  clock.advance(37min);
  // 37 minutes are 2220 seconds.
  EXPECT_EQ(ok("timeline_pause")["elapsed_seconds"], 2220);
  const Json written = *core::json::parse(file());
  EXPECT_EQ(written["paused_elapsed_seconds"], 2220);
  EXPECT_EQ(written["is_paused"], true);
  // The saved start is the present time less the seconds counted. The clock has not moved since
  // the pause, so the two sides agree exactly.
  EXPECT_EQ(written["started_at_unix"], timeline::unix_now() - 2220);
  EXPECT_NE(file().find("\n  \"started_at_unix\""), std::string::npos) << "pretty-printed, two spaces";

  restart();
  EXPECT_EQ(ok("timeline_get_state")["elapsed_seconds"], 0) << "the file is read only when the screen opens";
  const Json restored = ok("timeline_init");
  EXPECT_EQ(restored["elapsed_seconds"], 2220);
  EXPECT_EQ(restored["is_running"], false);
  EXPECT_EQ(restored["config"], written["config"]);
  EXPECT_EQ(ok("timeline_start")["is_running"], true);
  // The seconds from the file are the base for the new start: 2220 plus 5 gives 2225.
  clock.advance(5s);
  EXPECT_EQ(ok("timeline_get_state")["elapsed_seconds"], 2225);

  // A jump while stopped only shows the seconds: a start begins at 0.
  restart();
  // Init is not called after this restart, so the seconds in the file play no part.
  EXPECT_EQ(ok("timeline_jump_to", {{"seconds", 600}})["elapsed_seconds"], 600);
  // Seconds restored by init carry over into a start; these 600, set by a jump on a clock that was
  // never started, do not.
  EXPECT_EQ(ok("timeline_start")["elapsed_seconds"], 0);
}

TEST_F(Timeline, AClockSetBackBehindTheStartCountsNothingUntilItCatchesUp) {
  ok("timeline_start");
  clock.advance(50s);
  // The clock now reads 150 seconds before the start. The difference must come out as 0, neither
  // negative nor wrapped round to a huge unsigned number.
  clock.advance(-200s);
  EXPECT_EQ(ok("timeline_get_state")["elapsed_seconds"], 0);
  // The start time was kept throughout: 50 - 200 + 300 puts the clock 150 seconds after it.
  clock.advance(300s);
  EXPECT_EQ(ok("timeline_get_state")["elapsed_seconds"], 150);
}

TEST_F(Timeline, SectionCommandsKeepThePlanSortedAndSaveEveryTime) {
  // Minute 10 lies between Intro at 0 and Main Content at 15, so the new section is sorted in and
  // not left at the end.
  const Json added = ok(
      "timeline_add_section",
      {{"key", "Giveaway"}, {"subkey", nullptr}, {"startMinutes", 10}, {"durationMinutes", 5}, {"color", "#f59e0b"}});
  EXPECT_EQ(keys(added), (std::vector<std::string>{"Intro", "Giveaway", "Main Content", "Wrap Up"}));
  // Starts at minute 15, just as Main Content does. On a tie the section already in the plan stays
  // first.
  const Json again =
      ok("timeline_add_section",
         {{"key", "Raid"}, {"subkey", "Say hi"}, {"startMinutes", 15}, {"durationMinutes", 5}, {"color", "#ef4444"}});
  EXPECT_EQ(keys(again), (std::vector<std::string>{"Intro", "Giveaway", "Main Content", "Raid", "Wrap Up"}));
  const Json raid = again["config"]["sections"][3];
  EXPECT_TRUE(std::regex_match(raid["id"].get<std::string>(), kUuidV4));
  EXPECT_EQ(raid["subkey"], "Say hi");
  // The file must hold the very plan that was answered, ids included.
  EXPECT_EQ(core::json::parse(file())->at("config"), again["config"]);

  Json unknown = raid;
  unknown["id"] = "not-there";
  unknown["key"] = "Changed";
  // Removed so that its return proves a save, even though the unknown id in the next call changes
  // nothing in the plan.
  std::filesystem::remove(timeline::get_timeline_path());
  EXPECT_EQ(ok("timeline_update_section", {{"section", unknown}})["config"], again["config"]);
  EXPECT_TRUE(std::filesystem::exists(timeline::get_timeline_path())) << "saved all the same";

  Json moved = raid;
  // Ties with Intro at minute 0 and again comes second, now ahead of Giveaway at 10.
  moved["start_minutes"] = 0;
  moved.erase("subkey");  // may be missing: then absent
  const Json updated = ok("timeline_update_section", {{"section", moved}});
  EXPECT_EQ(keys(updated), (std::vector<std::string>{"Intro", "Raid", "Giveaway", "Main Content", "Wrap Up"}));
  EXPECT_TRUE(updated["config"]["sections"][1]["subkey"].is_null());

  const Json removed = ok("timeline_remove_section", {{"sectionId", raid["id"]}});
  EXPECT_EQ(keys(removed), (std::vector<std::string>{"Intro", "Giveaway", "Main Content", "Wrap Up"}));

  // A whole plan is taken in the order given; the next section command sorts it.
  Json config = removed["config"];
  // Puts the plan in an order no sort by start would give, which shows below which commands sort
  // and which leave it alone.
  std::reverse(config["sections"].begin(), config["sections"].end());
  config["name"] = "Marathon";
  EXPECT_EQ(keys(ok("timeline_update_config", {{"config", config}})),
            (std::vector<std::string>{"Wrap Up", "Main Content", "Giveaway", "Intro"}));
  // Changes the theme alone; the name given with the plan stays.
  const Json themed = ok("timeline_set_theme", {{"theme", "neon"}});
  EXPECT_EQ(themed["config"]["theme"], "neon");
  EXPECT_EQ(themed["config"]["name"], "Marathon");
  // Removing by an id that is not there leaves the reversed order standing, so a removal does not
  // sort. The update that follows does, although it sends a section back unchanged.
  EXPECT_EQ(keys(ok("timeline_remove_section", {{"sectionId", "none"}})),
            (std::vector<std::string>{"Wrap Up", "Main Content", "Giveaway", "Intro"}));
  EXPECT_EQ(keys(ok("timeline_update_section", {{"section", config["sections"][0]}})),
            (std::vector<std::string>{"Intro", "Giveaway", "Main Content", "Wrap Up"}));
}

TEST_F(Timeline, ArgumentsThatDoNotDecodeChangeNothing) {
  // Read from the program's own record, because error() sends its commands there and not to the
  // fixture's state.
  const auto before = core::json::write(timeline::command::timeline_get_state(core.record<timeline::SharedState>()));
  // The message names the rejected value and lists the accepted themes in order, so adding or
  // moving a theme changes this text.
  EXPECT_EQ(error("timeline_set_theme", {{"theme", "sparkly"}}),
            "invalid args `theme` for command `timeline_set_theme`: unknown variant `sparkly`, expected one of "
            "`modern`, `minimal`, `detailed`, `neon`, `light`, `gradient`, `graph`, `glass`, `ruler`");
  // A negative start is refused while decoding the unsigned number, and does not turn into a large
  // one.
  EXPECT_EQ(
      error("timeline_add_section",
            {{"key", "X"}, {"subkey", nullptr}, {"startMinutes", -1}, {"durationMinutes", 5}, {"color", "#fff"}}),
      "invalid args `startMinutes` for command `timeline_add_section`: invalid value: integer `-1`, expected u32");
  // A search from the end limited to position 0 finds the text only at the very beginning, so this
  // checks how the message starts and leaves the rest free.
  EXPECT_EQ(error("timeline_jump_to", {{"seconds", 1.5}}).rfind("invalid args `seconds`", 0), 0u);
  EXPECT_EQ(core::json::write(timeline::command::timeline_get_state(core.record<timeline::SharedState>())), before);
  EXPECT_FALSE(std::filesystem::exists(timeline::get_timeline_path()));
}

TEST_F(Timeline, AFileThatDoesNotLoadChangesNothingAndIsSetAsideBeforeTheNextSave) {
  // The plan's ids are random, so the state is taken beforehand to compare against the same run.
  const Json fresh = ok("timeline_get_state");
  const std::string broken = R"({"config": null, "started_at_unix": null, "paused_elapsed_seconds": 99})";
  put(timeline::get_timeline_path(), broken);
  EXPECT_EQ(ok("timeline_init"), fresh) << "no is_paused: it does not load";
  // The failed load wrote nothing; this is the first save, and the broken file has to be moved
  // aside before it.
  ok("timeline_set_theme", {{"theme", "glass"}});
  const auto copies = setAsideCopies(timeline::get_timeline_path());
  // Ends the test if there is no copy, since the next line reads the first one.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(slurp(copies[0]), broken);
  EXPECT_EQ(core::json::parse(file())->at("config")["theme"], "glass");

  // "config": null loads: the stored seconds are taken, the plan stays.
  put(timeline::get_timeline_path(), fileOf(42));
  restart();
  // Taken after the restart and before init, because each run makes its own ids and only this
  // run's plan can be compared.
  const Json plan = ok("timeline_get_state")["config"];
  const Json restored = ok("timeline_init");
  EXPECT_EQ(restored["elapsed_seconds"], 42);
  EXPECT_EQ(restored["config"], plan);
}

TEST_F(Timeline, TheOverlayStateIsTheCommandsStateAsCompactText) {
  ok("timeline_jump_to", {{"seconds", 60}});
  // The clock stands still between this call and the command below, so both describe the same
  // second and the texts can be equal.
  const std::string text = timeline::get_timeline_state_json(*state);
  EXPECT_EQ(text, core::json::dump(ok("timeline_get_state")));
  // The saved file is indented over several lines; the overlay's text must stay on one.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
