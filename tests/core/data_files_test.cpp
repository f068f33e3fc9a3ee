// Every data file, under a hostile environment: a full disk, no free descriptors, damaged content
// that nothing read first, content mended by hand, and input nested too deep.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "app/program.h"
#include "features/app_info/app_info.h"
#include "peers/storage.h"
#include "core/folders.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::put;
using testing_support::setAsideCopies;
using testing_support::slurp;

fs::path appSupportFile(const char* name) { return core::folders::appSupport() / name; }
fs::path homeDataFile(const char* name) { return core::folders::homeData() / name; }

constexpr const char* kWhisper =
    R"({"model_size":"small","language":"de","translate_to_english":false,"dictation_hotkey":"F9","subtitle_enabled":false})";

constexpr const char* kTracker =
    R"({"zoom_level":2.0,"smooth_follow":true,"follow_speed":0.15,"show_cursor":true,"cursor_size":24,"cursor_color":"#ff0000","border_radius":8,"screen_width":1920,"screen_height":1080})";
// Differs from kTracker in zoom_level alone, so a second save that got through would show in the
// file's bytes.
constexpr const char* kTrackerZoomed =
    R"({"zoom_level":3.0,"smooth_follow":true,"follow_speed":0.15,"show_cursor":true,"cursor_size":24,"cursor_color":"#ff0000","border_radius":8,"screen_width":1920,"screen_height":1080})";

// The files as the page's commands reach them. A save line is "<command> <arguments>"; the answers
// are a reply ("ok …"/"err …") or, where the command only logs the failure, a log line. "{}" stands
// for the system's reason.
struct DataFile {
  // Also the key under which the tests keep bytes and answers, so it must be unique in the table.
  const char* name;
  // A function, because the table is built once while each test has its own home: the path has to
  // be worked out at the time of use.
  std::function<fs::path()> path;
  const char* read;
  // The two saves must leave different content, or an unchanged file would prove nothing about the
  // second one failing.
  std::string firstSave, secondSave;
  // The only expected text that goes through fmt::format, so a literal brace in it would have to
  // be doubled. The others are compared as they stand and may hold JSON.
  const char* fullDisk;
  std::string readWithoutDescriptors;  // empty: the same answer as before (the record is in memory)
  // Names the step that fails first. Settings, automations and event hooks read their file before
  // they change it, so their save reports a failed read, while the others report a failed write or
  // save.
  const char* saveWithoutDescriptors;
  bool answersInTheLog = false;
};

// The saves of an entry can build on one another: the second one for event hooks switches off hook
// "h", which the first one creates. The first save therefore has to run before the second in the
// same child.
const std::vector<DataFile>& dataFiles() {
  static const std::vector<DataFile> files = {
      {"app settings", [] { return appSupportFile("app_settings.json"); }, "get_app_settings",
       R"(save_app_settings {"settings":{"darkMode":false}})", R"(save_app_settings {"settings":{"darkMode":true}})",
       R"(err "Failed to write app settings: {}")", R"(err "Failed to read app settings: Too many open files")",
       R"(err "Failed to write app settings: Too many open files")"},
      {"settings", [] { return appSupportFile("settings.json"); }, "get_saved_settings",
       R"(set_scene_switch_chaos_mode_setting {"enabled":true})",
       R"(set_scene_switch_chaos_mode_setting {"enabled":false})", R"(err "Failed to write settings: {}")",
       R"(err "Failed to read settings: Too many open files")",
       R"(err "Failed to read settings: Too many open files")"},
      {"timers", [] { return appSupportFile("timers.json"); }, "load_timers", R"(save_timers {"timers":[{"id":"a"}]})",
       R"(save_timers {"timers":[{"id":"b"}]})", R"(err "Failed to write timers file: {}")",
       R"(err "Failed to read timers file: Too many open files")",
       R"(err "Failed to write timers file: Too many open files")"},
      {"speech settings", [] { return appSupportFile("whisper_settings.json"); }, "get_whisper_settings",
       std::string("save_whisper_settings {\"settings\":") + kWhisper + "}",
       R"(save_whisper_settings {"settings":{"model_size":"base","language":"en","translate_to_english":true,"dictation_hotkey":"F8","subtitle_enabled":true}})",
       R"(err "Failed to write whisper settings: {}")", R"(err "Failed to read whisper settings: Too many open files")",
       R"(err "Failed to write whisper settings: Too many open files")"},
      {"automations", [] { return appSupportFile("automations.json"); }, "get_automations",
       R"(save_automation {"automation":{"id":"a","enabled":true,"name":"A","steps":[]}})",
       R"(save_automation {"automation":{"id":"a","enabled":false,"name":"B","steps":[]}})",
       R"(err "Failed to write automations: {}")", R"(err "Failed to read automations: Too many open files")",
       R"(err "Failed to read automations: Too many open files")"},
      {"event hooks", [] { return appSupportFile("event_hooks.json"); }, "get_event_hooks",
       R"(save_event_hook {"hook":{"id":"h","enabled":true,"name":"H","event_type":"raid","action_type":"send_chat"}})",
       R"(toggle_event_hook {"hookId":"h","enabled":false})", R"(err "Failed to write event hooks: {}")",
       R"(err "Failed to read event hooks: Too many open files")",
       R"(err "Failed to read event hooks: Too many open files")"},
      // Connecting saves the connection first and only logs a failed save; nothing listens on port 1.
      {"OBS connection", [] { return homeDataFile("obs_config.json"); }, "get_saved_obs_config",
       R"(connect_obs {"config":{"host":"127.0.0.1","port":1,"password":null}})",
       R"(connect_obs {"config":{"host":"127.0.0.2","port":1,"password":null}})", "Failed to save OBS config: {}",
       R"(ok {"host":"localhost","port":4455,"password":null})", "Failed to save OBS config: Too many open files",
       true},
      // The saves below keep what is in force as the file holds it when the write fails.
      {"Hue credentials", [] { return core::folders::hueData() / "hue_config.json"; }, "get_hue_status",
       R"(hue_set_credentials {"bridgeIp":"192.168.1.2","username":"first"})",
       R"(hue_set_credentials {"bridgeIp":"192.168.1.3","username":"second"})",
       R"(err "Failed to save Hue credentials: {}")", "",
       R"(err "Failed to save Hue credentials: Too many open files")"},
      {"mouse tracker settings", [] { return homeDataFile("mouse_tracker_settings.json"); },
       "get_mouse_tracker_settings", std::string("save_mouse_tracker_settings {\"settings\":") + kTracker + "}",
       std::string("save_mouse_tracker_settings {\"settings\":") + kTrackerZoomed + "}",
       R"(err "Failed to write mouse tracker settings: {}")", "",
       R"(err "Failed to write mouse tracker settings: Too many open files")"},
      {"watch queue", [] { return homeDataFile("watch_queue.json"); }, "get_watch_queue",
       R"(set_watch_volume {"volume":30})", R"(set_watch_volume {"volume":60})",
       R"(err "Failed to write the watch queue: {}")", "",
       R"(err "Failed to write the watch queue: Too many open files")"},
      {"timeline", [] { return homeDataFile("timeline_data.json"); }, "timeline_get_state",
       R"(timeline_set_theme {"theme":"neon"})", R"(timeline_set_theme {"theme":"glass"})",
       R"(err "Failed to save the timeline: {}")", "", R"(err "Failed to save the timeline: Too many open files")"},
  };
  return files;
}

// Cuts at the first space only, so the JSON behind it may hold spaces of its own: `save_timers
// {"timers":[2]}` gives `save_timers` and `{"timers":[2]}`. The line must hold a space, so a
// command without arguments is called directly instead.
std::pair<std::string, std::string> split(const std::string& line) {
  auto space = line.find(' ');
  return {line.substr(0, space), line.substr(space + 1)};
}

// Runs the command in a separate process, which can be put under resource limits without the test
// itself running into them.
std::string callLine(testing_support::Headless& child, const std::string& line) {
  auto [name, args] = split(line);
  return child.call(name, args);
}

// What a folder holds, names only: a temporary file left behind by a failed save shows here.
std::set<std::string> namesIn(const fs::path& folder) {
  // A sorted set, so that two listings compare equal whatever order the folder gives its entries
  // in. Subfolders count by name and are not entered.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A small tmpfs mounted over the test's home, for a disk that really fills up; nullptr where the
// test may not mount one.
class SmallDisk {
 public:
  static std::unique_ptr<SmallDisk> over(const fs::path& home) {
    // Mounting takes privileges the test may lack. That is no failure: the caller falls back to a
    // limit on file size.
    if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) return nullptr;
    std::unique_ptr<SmallDisk> disk(new SmallDisk(home));
    // The mount hides what the home held before, so the data folders have to be made again on the
    // new disk.
    for (const char* sub : {".local/share", ".config", ".cache"}) fs::create_directories(home / sub);
    return disk;
  }
  // A lazy unmount succeeds even while files on the disk are still open, where a plain one would
  // be refused as busy.
  ~SmallDisk() { ::umount2(home_.c_str(), MNT_DETACH); }

  void fill() {
    const int fd = ::open((home_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    // Whole blocks take up the room quickly. Once one no longer fits, single bytes use up what is
    // left, so that even a tiny save finds no space.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }

 private:
  explicit SmallDisk(fs::path home) : home_(std::move(home)) {}
  fs::path home_;
};

void expectAnswer(const DataFile& file, const std::string& reply, const std::string& output,
                  const std::string& expected) {
  // A command that only logs its failure is judged by the child's output, where the text may stand
  // among other lines. Otherwise the reply has to match exactly.
  if (file.answersInTheLog) EXPECT_NE(output.find(expected), std::string::npos) << output;
  else EXPECT_EQ(reply, expected);
}

TEST(DataFiles, AFullDiskFailsEverySaveWithTheSystemsReasonAndKeepsTheLastGoodFile) {
  // The order of these three matters. The disk is mounted over an existing home and before the
  // child starts, so the child finds its folders on it. On the way out the child ends first, then
  // the disk is unmounted, then the home goes.
  testing_support::TempHome home;
  auto disk = SmallDisk::over(home.path());
  testing_support::Headless child;

  std::map<std::string, std::string> bytes, answers;
  for (const auto& file : dataFiles()) {
    SCOPED_TRACE(file.name);
    callLine(child, file.firstSave);
    bytes[file.name] = slurp(file.path());
    // An empty file would make the later comparison of bytes pass without showing that anything
    // was kept.
    ASSERT_FALSE(bytes[file.name].empty());
    answers[file.name] = child.call(file.read);
  }
  // Taken once the first saves have made their files, so a name that appears later can only come
  // from a failed save.
  const auto before = std::make_pair(namesIn(core::folders::appSupport()), namesIn(core::folders::homeData()));

  // A disk with no room left, or where none can be mounted, a limit on how large a file may grow.
  std::string reason = "No space left on device";
  if (disk) disk->fill();
  else {
    // Files may not grow past one byte, so writing any of these records fails, with a different
    // reason from the system than a full disk gives.
    child.limit(RLIMIT_FSIZE, 1);
    reason = "File too large";
  }
  for (const auto& file : dataFiles()) {
    SCOPED_TRACE(file.name);
    auto reply = callLine(child, file.secondSave);
    // fmt::runtime is needed because the format text comes from the table and cannot be checked at
    // compile time.
    expectAnswer(file, reply, child.output(), fmt::format(fmt::runtime(file.fullDisk), reason));
    EXPECT_EQ(slurp(file.path()), bytes[file.name]);
    // The file and the answer are checked apart: a command that keeps its record in memory could
    // leave the file alone and still answer with the value it failed to save.
    EXPECT_EQ(child.call(file.read), answers[file.name]);
  }
  EXPECT_EQ(std::make_pair(namesIn(core::folders::appSupport()), namesIn(core::folders::homeData())), before)
      << "no temporary file stays behind, nothing is set aside";
}

TEST(DataFiles, AReadThatFailsInTheSystemIsAnErrorOfThatCallAndNoDamage) {
  testing_support::TempHome home;
  testing_support::Headless child;
  std::map<std::string, std::string> bytes, answers;
  for (const auto& file : dataFiles()) {
    callLine(child, file.firstSave);
    bytes[file.name] = slurp(file.path());
    answers[file.name] = child.call(file.read);
  }

  // The limit is one above the highest descriptor number allowed. If 0 to 8 are in use and 9 is
  // the lowest free one, a limit of 9 refuses each new descriptor, while those already open go on
  // working and the child can still be spoken to. It is set after the first saves, which need
  // descriptors themselves.
  child.limit(RLIMIT_NOFILE, child.lowestFreeDescriptor());
  for (const auto& file : dataFiles()) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(child.call(file.read),
              file.readWithoutDescriptors.empty() ? answers[file.name] : file.readWithoutDescriptors);
    auto reply = callLine(child, file.secondSave);
    expectAnswer(file, reply, child.output(), file.saveWithoutDescriptors);
    EXPECT_EQ(slurp(file.path()), bytes[file.name]);
    // A file that could not be opened says nothing about its content, so it must not be treated as
    // damaged.
    EXPECT_TRUE(setAsideCopies(file.path()).empty());
  }

  // Once descriptors are free again, each file reads as it did.
  child.limit(RLIMIT_NOFILE, 1024);
  // The second saves failed, so the answers are still those of the first ones. The OBS connection,
  // too, is back to what its file holds.
  for (const auto& file : dataFiles()) EXPECT_EQ(child.call(file.read), answers[file.name]) << file.name;
}

// The damaged content of each file, what it looks like mended by hand, and a save that replaces it.
struct Damage {
  const char* name;
  std::function<fs::path()> path;
  // Either JSON that breaks off, as in "[1, ", or well-formed JSON that does not fit the record: a
  // number for darkMode, or an OBS connection without its port.
  const char* damaged;
  // Has to be content the program can read, since it stands for a file that is whole again.
  const char* mended;
  const char* read;
  std::string save;
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> files = {
      {"app settings", [] { return appSupportFile("app_settings.json"); }, R"({"darkMode": 3})",
       R"({"darkMode": false})", "get_app_settings", R"(save_app_settings {"settings":{"soundEffects":false}})"},
      {"settings", [] { return appSupportFile("settings.json"); }, R"({"obs": 5})",
       R"({"smart_home_chaos_mode": true})", "get_saved_settings",
       R"(set_scene_switch_chaos_mode_setting {"enabled":true})"},
      {"timers", [] { return appSupportFile("timers.json"); }, "[1, ", "[1]", "load_timers",
       R"(save_timers {"timers":[2]})"},
      {"speech settings", [] { return appSupportFile("whisper_settings.json"); }, R"({"language": "de"})", kWhisper,
       "get_whisper_settings", std::string("save_whisper_settings {\"settings\":") + kWhisper + "}"},
      {"OBS connection", [] { return homeDataFile("obs_config.json"); }, R"({"host": "obs.lan"})",
       R"({"host": "obs.lan", "port": 4456})", "get_saved_obs_config",
       R"(connect_obs {"config":{"host":"127.0.0.1","port":1,"password":null}})"},
  };
  return files;
}

// The same for a program inside the test process, where no limits are needed and the test can
// listen to its events.
app::Reply callLine(app::Program& core, const std::string& line) {
  auto [name, args] = split(line);
  return call(core, name, args);
}

TEST(DataFiles, ADamagedFileIsSetAsideBeforeItsFirstReplacementEvenWhenNothingReadIt) {
  for (const auto& file : damages()) {
    SCOPED_TRACE(file.name);
    // Made anew for each file, so that a copy or an event from one cannot be counted for the next.
    testing_support::TempHome home;
    put(file.path(), file.damaged);
    app::Program core;
    std::vector<core::json::Json> told;
    // Listening starts before the save, which is what raises the event.
    core.events.listen(app_info::kSetAsideEvent, [&told](const core::json::Json& payload) { told.push_back(payload); });

    // No read comes before this, so the save has to find the damage by itself before it writes
    // over the file.
    callLine(core, file.save);
    auto copies = setAsideCopies(file.path());
    // Stops the test here if there is no copy, since copies[0] is used below.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(copies[0]), file.damaged);
    EXPECT_NE(slurp(file.path()), file.damaged);

    // The page is told which file and where its copy is, now and when it asks later.
    const core::json::Json expected = {{"file", file.path().string()}, {"copy", copies[0].string()}};
    // Gives the event loop a turn, so that an event delivered from it has arrived before told is
    // compared. Exactly one is expected.
    testing_support::spin(std::chrono::milliseconds(0));
    EXPECT_EQ(told, std::vector<core::json::Json>{expected});
    auto listed = call(core, "get_set_aside_files");
    ASSERT_TRUE(listed.ok);
    // Looked for as text inside the answer, which may hold more than this one entry.
    EXPECT_NE(listed.json.find(core::json::dump(expected)), std::string::npos) << listed.json;
  }
}

TEST(DataFiles, AFileMendedByHandSinceItFailedToReadIsReplacedWithoutACopy) {
  for (const auto& file : damages()) {
    SCOPED_TRACE(file.name);
    testing_support::TempHome home;
    put(file.path(), file.damaged);
    app::Program core;
    // Lets the program meet the damage first. The file is then mended behind its back, so the save
    // has to go by what the file holds now and not by the failure it saw earlier.
    call(core, file.read);
    put(file.path(), file.mended);
    callLine(core, file.save);
    EXPECT_TRUE(setAsideCopies(file.path()).empty());
  }
}

// Arrays inside one another, `depth` levels in all.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DataFiles, NestingAtTheLimitIsReadAndOnePastItIsRefusedBeforeAnyRecursion) {
  testing_support::TempHome home;
  app::Program core;
  // The messages below spell the limit out as 128, and their columns follow from it, so a change
  // of kMaxDepth has to be carried into them.
  const int limit = core::json::kMaxDepth;

  // From the page: the arguments' object is the outermost level.
  auto accepted = call(core, "save_timers", R"({"timers":)" + nested(limit - 1) + "}");
  // 127 arrays inside the arguments' object make 128 levels, which is just allowed.
  EXPECT_TRUE(accepted.ok) << accepted.json;
  EXPECT_EQ(call(core, "load_timers").json, nested(limit - 1));
  // The same message for both depths shows that parsing stops at the first bracket too many.
  // `{"timers":` takes 10 columns and the object is level 1, so the 128th array opens level 129 at
  // column 138.
  for (int depth : {limit, 50000}) {
    auto refused = call(core, "save_timers", R"({"timers":)" + nested(depth) + "}");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json,
              R"("invalid args for command `save_timers`: nesting deeper than 128 levels at line 1, column 138")");
  }

  // From a file, which is damaged then and set aside by the next save.
  const auto timers = appSupportFile("timers.json");
  // A file has no object around the arrays, so here all 128 levels can be arrays.
  put(timers, nested(limit));
  EXPECT_TRUE(call(core, "load_timers").ok);
  // The 129th bracket is the first one refused and stands at column 129, however many follow it.
  for (int depth : {limit + 1, 100000}) {
    put(timers, nested(depth));
    auto refused = call(core, "load_timers");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, R"("Failed to parse timers: nesting deeper than 128 levels at line 1, column 129")");
  }
  // `{"darkMode":` takes 12 columns and one level, so the 128th array is refused at column 140.
  put(appSupportFile("app_settings.json"), "{\"darkMode\":" + nested(limit + 1) + "}");
  EXPECT_EQ(call(core, "get_app_settings").json,
            R"("Failed to parse app settings: nesting deeper than 128 levels at line 1, column 140")");
  // Brackets inside strings are text, not nesting.
  put(timers, "[\"" + nested(1000) + "\"]");
  // The 2000 brackets are one string in one array, so the depth is 1.
  EXPECT_TRUE(call(core, "load_timers").ok);
}

}  // namespace
