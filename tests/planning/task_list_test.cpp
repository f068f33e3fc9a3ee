// The task list: projects and tasks through the page's commands and their file, the settings file,
// and the tasks overlay's data as the overlay server serves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/overlay_server/routes.h"
#include "peers/storage.h"
#include "features/task_list/overlay.h"
#include "core/json.h"
#include "features/overlay_server/state.h"
#include "features/task_list/state.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using core::json::Json;
using task_list::Project;
using task_list::Task;
using task_list::TaskData;
using task_list::TaskListSettings;
using testing_support::call;
using testing_support::LogCapture;
using testing_support::put;
using testing_support::setAsideCopies;
using testing_support::slurp;

// The path is worked out at each call. A constant at namespace level would be computed before a
// fixture exists, and so before the test's temporary home is set up.
fs::path tasksFile() { return storage::get_data_dir() / "tasks.json"; }
fs::path settingsFile() { return storage::get_data_dir() / "task_settings.json"; }

// Accepts a whole second or a fraction of exactly three, six or nine digits, with the offset
// spelled +00:00. "2026-01-01T00:00:00.123+00:00" matches; the same time with one fraction digit,
// or with a trailing Z, does not.
const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
// The third group must open with the version digit 4 and the fourth with 8, 9, a or b. Hex digits
// must be lower case.
const std::regex kUuidV4(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

// Each test gets its own home folder and a whole program over it. Tests act through named commands
// with JSON arguments, then look at the answer, at the file on disk, or at what a second program
// reads back from that file.
struct TaskList : ::testing::Test {
  testing_support::TempHome home;
  // Declared after home, so it is built once the folder is in place and destroyed before the
  // folder goes. The optional lets restart() replace the program in the middle of a test.
  std::optional<app::Program> core{std::in_place};

  // EXPECT does not end the test: a refused command is reported with its reply, and that reply is
  // still parsed and returned. Tests that index the result therefore rely on the command having
  // worked.
  Json ok(const std::string& name, const Json& args = Json::object()) {
    auto reply = call(*core, name, core::json::dump(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return *core::json::parse(reply.json);
  }
  // A refusal arrives as a JSON string, so it is parsed to drop the quotes and escapes before a
  // test compares it with plain text.
  std::string error(const std::string& name, const Json& args) {
    auto reply = call(*core, name, core::json::dump(args));
    EXPECT_FALSE(reply.ok) << name << " succeeded";
    return core::json::parse(reply.json)->get<std::string>();
  }
  // A new program run: the records are read from the files again.
  void restart() {
    // The old program is gone before the next is built, so the two do not overlap on the same
    // files. The home folder is left as it is; only what was saved there reaches the new run.
    core.reset();
    core.emplace();
  }
  // Sends the description as an explicit null, which is how the file then shows it. The returned
  // id is the handle for later commands, since names are not used to find a project.
  std::string project(const std::string& name) {
    return ok("create_project", {{"name", name}, {"color", "#6b7280"}, {"description", nullptr}})["id"];
  }
  std::string task(const std::string& projectId, const std::string& title) {
    return ok("add_task_to_project", {{"projectId", projectId}, {"title", title}})["id"];
  }
  // Keeps the list's order, so comparing the result with a vector checks the order as well as the
  // contents.
  std::vector<std::string> names(const Json& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item[key].get<std::string>());
    return out;
  }
  // Asks the running program, not the file, so it also shows changes that could not be saved.
  std::vector<std::string> projectNames() { return names(ok("get_task_data")["projects"], "name"); }
};

TEST_F(TaskList, CommandsWriteTheFileAsLaidOutAndItReadsBack) {
  // Set up ahead of the first command, because the log lines checked further down come from the
  // whole series.
  LogCapture log;
  const std::string launch = project("Launch");
  const std::string chores =
      ok("create_project", {{"name", "Chores"}, {"color", "#9ca3af"}, {"description", "At home"}})["id"];
  const std::string notes = task(launch, "Write notes");
  const std::string mic = task(launch, "Test mic");
  // One task is switched to done and the other left open, so the file below shows both forms of
  // completed_at: a stamp and a null.
  const Json done = ok("toggle_task", {{"projectId", launch}, {"taskId", mic}});
  const std::string water = ok("add_quick_task", {{"title", "Water plants"}})["id"];
  // Only the colour is sent. Name and description are left out of the arguments and must keep
  // their values, which the checks on the answer confirm.
  const Json recoloured = ok("update_project", {{"projectId", chores}, {"color", "#78716c"}});
  const Json archived = ok("archive_project", {{"projectId", chores}, {"archived", true}});

  for (const auto& id : {launch, chores, notes, mic, water}) EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
  EXPECT_EQ(done["completed"], true);
  EXPECT_TRUE(std::regex_match(done["completed_at"].get<std::string>(), kStamp)) << done;
  EXPECT_EQ(recoloured["name"], "Chores");
  EXPECT_EQ(recoloured["description"], "At home");
  EXPECT_EQ(recoloured["color"], "#78716c");
  EXPECT_EQ(archived["archived"], true);

  // Ids and stamps differ from run to run, so they are swapped for fixed labels before the whole
  // text is compared. Everything else, down to key order and indentation, has to match exactly.
  std::string text = slurp(tasksFile());
  const std::map<std::string, std::string> labels = {
      {launch, "<launch>"}, {chores, "<chores>"}, {notes, "<notes>"}, {mic, "<mic>"}, {water, "<water>"}};
  // An id holds only hex digits and hyphens, none of them special to a regex here, so it can serve
  // as its own pattern.
  for (const auto& [id, label] : labels) text = std::regex_replace(text, std::regex(id), label);
  // A null is not touched by this, so the text still shows which times are set and which are not.
  text = std::regex_replace(text, kStamp, "<stamp>");
  // Pins the layout on disk: two spaces per level, absent values written as null, an empty list as
  // [], and no line break after the last brace.
  EXPECT_EQ(text, R"({
  "projects": [
    {
      "id": "<launch>",
      "name": "Launch",
      "description": null,
      "color": "#6b7280",
      "tasks": [
        {
          "id": "<notes>",
          "title": "Write notes",
          "completed": false,
          "created_at": "<stamp>",
          "completed_at": null
        },
        {
          "id": "<mic>",
          "title": "Test mic",
          "completed": true,
          "created_at": "<stamp>",
          "completed_at": "<stamp>"
        }
      ],
      "created_at": "<stamp>",
      "archived": false
    },
    {
      "id": "<chores>",
      "name": "Chores",
      "description": "At home",
      "color": "#78716c",
      "tasks": [],
      "created_at": "<stamp>",
      "archived": true
    }
  ],
  "quick_tasks": [
    {
      "id": "<water>",
      "title": "Water plants",
      "completed": false,
      "created_at": "<stamp>",
      "completed_at": null
    }
  ]
})");
  // Looks for each line's presence, not for the order of the lines. The toggle's line also carries
  // the state the task ended in.
  for (const char* line : {"[TaskList] Created project: Launch", "[TaskList] Added task to project: Test mic",
                           "[TaskList] Toggled task: Test mic -> true", "[TaskList] Added quick task: Water plants",
                           "[TaskList] Updated project: Chores", "[TaskList] Archived project: Chores"})
    EXPECT_TRUE(log.contains(line)) << line;

  // The whole record is compared across the restart, so ids and stamps must come back from the
  // file and not be made anew.
  const Json before = ok("get_task_data");
  restart();
  EXPECT_EQ(ok("get_task_data"), before);
}

TEST_F(TaskList, ToggleStampsEachSwitchToDoneAndClearsTheStampOnTheWayBack) {
  const std::string launch = project("Launch");
  const std::string mic = task(launch, "Test mic");
  // The command takes no target state, so sending the same arguments again flips the task each
  // time: done, open, done.
  const Json args = {{"projectId", launch}, {"taskId", mic}};
  EXPECT_EQ(ok("toggle_task", args)["completed"], true);
  const Json undone = ok("toggle_task", args);
  EXPECT_EQ(undone["completed"], false);
  EXPECT_TRUE(undone["completed_at"].is_null());
  EXPECT_TRUE(std::regex_match(ok("toggle_task", args)["completed_at"].get<std::string>(), kStamp));

  // Without a project id the quick tasks are meant.
  const std::string water = ok("add_quick_task", {{"title", "Water plants"}})["id"];
  // Here the project id is left out and in the next call it is null; both must lead to the quick
  // tasks.
  EXPECT_EQ(ok("toggle_task", {{"taskId", water}})["completed"], true);
  EXPECT_EQ(ok("update_task", {{"projectId", nullptr}, {"taskId", water}, {"title", "Feed cat"}})["title"], "Feed cat");
  EXPECT_EQ(names(ok("get_task_data")["quick_tasks"], "title"), std::vector<std::string>{"Feed cat"});
}

TEST_F(TaskList, UnknownIdsAreRefusedWithoutWritingAnything) {
  const std::string launch = project("Launch");
  const std::string other = project("Other");
  const std::string notes = task(launch, "Write notes");
  // Taken once the setup is complete, so a difference at the end can only come from the refused
  // commands.
  const std::string before = slurp(tasksFile());
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // The project is looked up first, so two unknown ids give "Project not found". A task is
  // searched for only where the arguments point: a real task id fails under another project, and
  // fails among the quick tasks when no project is given.
  const Case cases[] = {
      {"toggle_task", {{"projectId", "nope"}, {"taskId", "nope"}}, "Project not found"},
      {"toggle_task", {{"projectId", launch}, {"taskId", "nope"}}, "Task not found"},
      {"delete_task", {{"projectId", other}, {"taskId", notes}}, "Task not found"},
      {"update_task", {{"taskId", notes}, {"title", "x"}}, "Task not found"},
      {"update_task", {{"projectId", "nope"}, {"taskId", notes}, {"title", "x"}}, "Project not found"},
      {"add_task_to_project", {{"projectId", "nope"}, {"title", "x"}}, "Project not found"},
      {"delete_project", {{"projectId", "nope"}}, "Project not found"},
      {"update_project", {{"projectId", "nope"}, {"name", "x"}}, "Project not found"},
      {"archive_project", {{"projectId", "nope"}, {"archived", true}}, "Project not found"},
      {"reorder_tasks", {{"projectId", "nope"}, {"taskIds", Json::array()}}, "Project not found"},
      // Ids are matched exactly.
      {"delete_project", {{"projectId", launch.substr(1)}}, "Project not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command << " " << c.args;
  EXPECT_EQ(slurp(tasksFile()), before);

  // The same task id that was refused under the other project works under its own, so the refusal
  // came from the pairing and not from the id.
  ok("delete_task", {{"projectId", launch}, {"taskId", notes}});
  ok("delete_project", {{"projectId", other}});
  EXPECT_EQ(projectNames(), std::vector<std::string>{"Launch"});
  EXPECT_TRUE(ok("get_task_data")["projects"][0]["tasks"].empty());
}

TEST_F(TaskList, ReordersPutTheNamedFirstAndKeepEveryOtherInItsOrder) {
  // Entries in a braced list are evaluated from left to right, so the projects are created as A,
  // B, C, which is the starting order for the cases below. The task ids rely on the same rule.
  const std::map<std::string, std::string> ids = {{"A", project("A")}, {"B", project("B")}, {"C", project("C")}};
  const std::string list = ids.at("A");
  const std::map<std::string, std::string> taskIds = {
      {"t1", task(list, "t1")}, {"t2", task(list, "t2")}, {"t3", task(list, "t3")}};
  // A key without a known id is passed on as its own text. That is how "gone" reaches the command
  // as an id no project has.
  auto idsOf = [](const std::map<std::string, std::string>& known, const std::vector<std::string>& keys) {
    Json out = Json::array();
    for (const auto& k : keys) out.push_back(known.contains(k) ? known.at(k) : k);
    return out;
  };
  struct Case {
    std::vector<std::string> named, expected;
  };
  // Each case starts from the order the one before left.
  const Case projects[] = {
      {{"B"}, {"B", "A", "C"}},           {{}, {"B", "A", "C"}},
      {{"C", "A", "B"}, {"C", "A", "B"}}, {{"A", "A", "gone"}, {"A", "C", "B"}},
      {{"A", "B", "C"}, {"A", "B", "C"}},
  };
  // The fourth case starts from C, A, B and names A, A and an unknown id. A moves to the front
  // once, the unknown id is skipped, and C and B follow in the order they had, giving A, C, B.
  // Naming nothing leaves the order alone.
  for (const auto& c : projects) {
    ok("reorder_projects", {{"projectIds", idsOf(ids, c.named)}});
    EXPECT_EQ(projectNames(), c.expected) << idsOf(ids, c.named);
  }
  // An empty list still saves.
  fs::remove(tasksFile());
  // The file was removed just before, so finding it again proves that this call wrote it.
  ok("reorder_projects", {{"projectIds", Json::array()}});
  EXPECT_TRUE(fs::exists(tasksFile()));

  const Case tasks[] = {
      {{"t3", "t1"}, {"t3", "t1", "t2"}},
      {{"t2", "t2"}, {"t2", "t3", "t1"}},
      {{"t1", "t2", "t3"}, {"t1", "t2", "t3"}},
  };
  // The second case starts from t3, t1, t2 and names t2 twice: it is placed once, at the front,
  // and the result is t2, t3, t1.
  for (const auto& c : tasks) {
    ok("reorder_tasks", {{"projectId", list}, {"taskIds", idsOf(taskIds, c.named)}});
    // The tasks' project is first: the last project reorder above left A there.
    EXPECT_EQ(names(ok("get_task_data")["projects"][0]["tasks"], "title"), c.expected);
  }
}

TEST_F(TaskList, FilesThatDoNotHoldTheRecordReadAsEmptyAndAreSetAsideBeforeTheFirstWrite) {
  // Has no completed_at, so every text that includes this task also relies on that key being
  // optional. It is used both as a quick task and inside a project.
  const std::string quick = R"({"id":"t","title":"Mic","completed":false,"created_at":"2026-01-01T00:00:00+00:00"})";
  auto withProject = [&](const std::string& record) {
    return R"({"projects":[)" + record + R"(],"quick_tasks":[)" + quick + "]}";
  };
  // Left without its closing brace so that a case can add more keys before closing it. It already
  // holds "archived", which is why adding that key once more makes a repeated key.
  const std::string sound =
      R"({"id":"p","name":"Launch","color":"#fff","tasks":[)" + quick + R"(],"created_at":"x","archived":false)";
  struct Case {
    std::string label, text;
    std::vector<std::string> projects;  // empty: read as empty
  };
  // Optional keys may be missing and unknown ones are ignored, but a missing "archived" or a
  // repeated key rejects the whole file. In array form the position names the field: a project
  // needs seven entries, and the short one stops at six. Creation times such as "x" are taken as
  // plain text.
  const Case cases[] = {
      {"missing completed_at and description", withProject(sound + "}"), {"Launch"}},
      {"unknown keys", withProject(sound + R"(,"pinned":true})"), {"Launch"}},
      {"array form",
       R"({"projects":[["p","Launch",null,"#fff",[["t","Mic",true,"x","y"]],"x",false]],"quick_tasks":[]})",
       {"Launch"}},
      {"missing archived", withProject(R"({"id":"p","name":"Launch","color":"#fff","tasks":[],"created_at":"x"})"), {}},
      {"repeated key", withProject(sound + R"(,"archived":true})"), {}},
      {"short array", R"({"projects":[["p","Launch",null,"#fff",[],"x"]],"quick_tasks":[]})", {}},
      {"not JSON", "{\"projects\": [", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears copies left by the case before, so the count below belongs to this case alone.
    fs::remove_all(storage::get_data_dir());
    put(tasksFile(), c.text);
    restart();
    EXPECT_EQ(projectNames(), c.projects);
    // This is the first save after the load, the moment at which an unreadable file has to be
    // moved out of the way.
    project("New");
    const auto copies = setAsideCopies(tasksFile());
    if (c.projects.empty()) {
      // ASSERT and not EXPECT, because the next line reads the first copy and there may be none.
      // That copy must hold the unreadable text unchanged, so nothing the user had is lost.
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(slurp(copies[0]), c.text);
    } else {
      EXPECT_TRUE(copies.empty());
    }
  }

  // No file: nothing is made until the first change.
  fs::remove_all(storage::get_data_dir());
  restart();
  // Reading alone must answer with two empty lists and leave the disk untouched.
  EXPECT_EQ(ok("get_task_data"), Json::parse(R"({"projects":[],"quick_tasks":[]})"));
  EXPECT_FALSE(fs::exists(tasksFile()));
}

TEST_F(TaskList, AFailedWriteIsAnsweredAndTheChangeStaysInMemory) {
  fs::create_directories(tasksFile());  // a folder where the file should go: every write fails
  const std::string reason = error("create_project", {{"name", "Launch"}, {"color", "#fff"}});
  // Only the opening of the message is compared; what comes after it is left free.
  EXPECT_TRUE(reason.starts_with("Failed to write tasks: ")) << reason;
  EXPECT_EQ(projectNames(), std::vector<std::string>{"Launch"});
  // Works because the folder is still empty; remove would throw on one with contents. From here on
  // saves can succeed.
  fs::remove(tasksFile());
  project("Second");
  restart();
  // Launch was refused its own save, yet it is in the file now: a save writes the whole list held
  // in memory, so the one made for Second carried it along.
  EXPECT_EQ(projectNames(), (std::vector<std::string>{"Launch", "Second"}));
}

// ---- settings and the overlay's data ---------------------------------------------------------

Task made(std::string id, bool completed) {
  // Keeps the flag and the time in step: a completed task has a fixed completion time, an open one
  // has none. Fixed times let the route test compare exact text.
  return Task{std::move(id), "task", completed, "2026-01-01T00:00:00+00:00",
              completed ? std::optional<std::string>("2026-01-02T00:00:00+00:00") : std::nullopt};
}
// Makes one task per entry of done and numbers the ids from zero: withTasks("a", {true, false})
// gives a0, completed, and a1, open.
Project withTasks(std::string id, std::vector<bool> done, bool archived = false) {
  Project p{id, "Project " + id, std::nullopt, "#6b7280", {}, "2026-01-01T00:00:00+00:00", archived};
  for (std::size_t i = 0; i < done.size(); ++i) p.tasks.push_back(made(fmt::format("{}{}", id, i), done[i]));
  return p;
}

TEST_F(TaskList, OverlayShowsTheChosenProjectWithItsProgress) {
  struct Case {
    std::string label;
    std::vector<Project> projects;
    // Empty means no choice was made, and the first project that is not archived is shown. A
    // chosen id is followed even to an archived project, but one that no longer exists shows
    // nothing.
    std::optional<std::string> selected;
    bool showCompleted;
    // null: none shown; else id, progress as written, completed, total, listed tasks
    Json expected;
  };
  // Hiding completed tasks shortens the list only: with 1 of 4 done, three are listed while the
  // counts and 25.0 stay. In single precision 1/3 rounds to 0.33333334 and times 100 gives
  // 33.333336, whereas 100/3 would give 33.333332, so the digits pin dividing first. No tasks
  // gives 0.0, not a division by zero.
  const Case cases[] = {
      {"1 of 4, completed hidden",
       {withTasks("a", {true, false, false, false})},
       {},
       false,
       Json::parse(R"(["a", "25.0", 1, 4, 3])")},
      {"1 of 3", {withTasks("a", {false, true, false})}, {}, true, Json::parse(R"(["a", "33.333336", 1, 3, 3])")},
      {"all done", {withTasks("a", {true, true})}, {}, true, Json::parse(R"(["a", "100.0", 2, 2, 2])")},
      {"all done, hidden", {withTasks("a", {true, true})}, {}, false, Json::parse(R"(["a", "100.0", 2, 2, 0])")},
      {"no tasks", {withTasks("a", {})}, {}, true, Json::parse(R"(["a", "0.0", 0, 0, 0])")},
      {"archived first",
       {withTasks("a", {}, true), withTasks("b", {false})},
       {},
       true,
       Json::parse(R"(["b", "0.0", 0, 1, 1])")},
      {"selected archived",
       {withTasks("a", {false}), withTasks("b", {true}, true)},
       "b",
       true,
       Json::parse(R"(["b", "100.0", 1, 1, 1])")},
      {"selected deleted", {withTasks("a", {false})}, "gone", true, nullptr},
      {"all archived", {withTasks("a", {false}, true)}, {}, true, nullptr},
      {"no projects", {}, {}, true, nullptr},
  };
  // The cases set the program's record directly instead of sending commands, which allows archived
  // projects and fixed ids without a series of calls.
  auto& state = core->record<task_list::SharedState>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    *state.TASK_DATA.lock() = TaskData{c.projects, {}};
    // Set in every round, also when empty, so a choice made by one case does not carry over to the
    // next. Each lock is released at the end of its own statement, before the data is built.
    state.TASK_SETTINGS.lock()->overlay_selected_project_id = c.selected;
    state.TASK_SETTINGS.lock()->show_completed_tasks = c.showCompleted;
    const Json shown = core::json::write(task_list::build_task_overlay_data(state))["selected_project"];
    if (c.expected.is_null()) {
      // A null has no fields to compare, so the case ends here.
      EXPECT_TRUE(shown.is_null()) << shown;
      continue;
    }
    // Progress is compared as printed digits, since a rounding difference would show in the text
    // the overlay receives.
    const Json got = {shown["id"], shown["progress"].dump(), shown["completed_count"], shown["total_count"],
                      shown["tasks"].size()};
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(TaskList, TheOverlayRouteServesTheDataCompactly) {
  *core->record<task_list::SharedState>().TASK_DATA.lock() = TaskData{{withTasks("a", {true, false})}, {}};
  // The request is built by hand and given to the routing function directly, with no HTTP client
  // in between.
  shell::LoopbackServer::Request request{"GET", "/tasks/state", "", "127.0.0.1:5000", false};
  const auto answer = overlay_server::answer(request, 9876, &overlay_server::embedded_page,
                                             *core->record<overlay_server::State>().routes);
  EXPECT_EQ(answer.contentType, "application/json");
  // Compared as one exact text: no spaces or line breaks, keys in a fixed order, and 50.0 keeping
  // its fraction. The home is new, so the settings part shows the defaults, and with no project
  // selected the first one is used.
  EXPECT_EQ(answer.body,
            R"({"selected_project":{"id":"a","name":"Project a","color":"#6b7280","progress":50.0,)"
            R"("completed_count":1,"total_count":2,"tasks":[)"
            R"({"id":"a0","title":"task","completed":true,"created_at":"2026-01-01T00:00:00+00:00",)"
            R"("completed_at":"2026-01-02T00:00:00+00:00"},)"
            R"({"id":"a1","title":"task","completed":false,"created_at":"2026-01-01T00:00:00+00:00",)"
            R"("completed_at":null}]},)"
            R"("settings":{"show_completed_tasks":true,"show_archived_projects":false,"overlay_theme":"dark",)"
            R"("overlay_show_quick_tasks":true,"overlay_max_projects":5,"overlay_selected_project_id":null,)"
            R"("overlay_opacity":0.85}})");
}

TEST_F(TaskList, SettingsFilesReadWithTheirDefaultsAndSavesAreKeptWhole) {
  struct Case {
    std::string label, text;
    Json expected;  // the settings as read
  };
  const Json defaults = core::json::write(TaskListSettings{});
  // Differs from the defaults in three fields, so a file that was read can be told apart from one
  // that fell back. The opacity stays at its default, which is what a file without it must
  // produce.
  Json stored = defaults;
  stored["overlay_theme"] = "ocean";
  stored["overlay_selected_project_id"] = "p";
  stored["overlay_max_projects"] = 2;
  Json withoutOpacity = stored;
  withoutOpacity.erase("overlay_opacity");
  Json withoutShow = stored;
  withoutShow.erase("show_completed_tasks");
  // Only the opacity, the last field, may be missing. Without show_completed_tasks the whole file
  // is given up, so the theme reads "dark" again and not "ocean". In array form six entries are
  // enough and five are not.
  const Case cases[] = {
      {"no opacity", withoutOpacity.dump(), stored},
      {"array without opacity", R"([true,false,"ocean",true,2,"p"])", stored},
      {"no show_completed_tasks", withoutShow.dump(), defaults},
      {"array too short", R"([true,false,"ocean",true,2])", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    put(settingsFile(), c.text);
    restart();
    EXPECT_EQ(ok("get_task_settings"), c.expected);
  }

  LogCapture log;
  Json saved = defaults;
  // An integer zero is accepted and comes back as 0.0 in the file, since the field holds a
  // floating-point number.
  saved["overlay_opacity"] = 0;
  ok("save_task_settings", {{"settings", saved}});
  EXPECT_TRUE(log.contains("[TaskList] Settings saved"));
  // The loop above only reads, so each of its files was simply overwritten by the next. This save
  // is the first, and finds the last, unreadable one.
  EXPECT_EQ(setAsideCopies(settingsFile()).size(), 1u);  // the short array's file
  EXPECT_EQ(slurp(settingsFile()), R"({
  "show_completed_tasks": true,
  "show_archived_projects": false,
  "overlay_theme": "dark",
  "overlay_show_quick_tasks": true,
  "overlay_max_projects": 5,
  "overlay_selected_project_id": null,
  "overlay_opacity": 0.0
})");
  // The overlay's data follows the save at once, without a restart.
  EXPECT_EQ(ok("get_task_overlay_data")["settings"]["overlay_opacity"], 0.0);

  // A settings record that does not read changes nothing.
  Json partial = saved;
  // The theme has no default to fall back on, so the arguments fail to decode and the command does
  // not get to change or save anything.
  partial.erase("overlay_theme");
  EXPECT_EQ(error("save_task_settings", {{"settings", partial}}),
            "invalid args `settings` for command `save_task_settings`: missing field `overlay_theme`");
  restart();
  // The new run reads the earlier save, which shows that the refused one did not reach the file.
  EXPECT_EQ(ok("get_task_settings")["overlay_opacity"], 0.0);
}

}  // namespace
