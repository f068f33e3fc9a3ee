// The floating chat notifications: the queue, the settings file, and the window's life told
// through a stand-in that records what is asked of the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chat/records.h"
#include "features/chat_notifications/queue.h"
#include "features/chat_notifications/settings.h"
#include "features/chat_notifications/window.h"
#include "peers/storage.h"
#include "core/clock.h"
#include "core/json.h"
#include "features/chat_notifications/state.h"
#include "support/support.h"
#include "support/window_recorder.h"

namespace {

namespace fs = std::filesystem;
using chat::ChatMessage;
using chat_notifications::ChatNotificationSettings;
using core::json::Json;
using testing_support::call;
using testing_support::LogCapture;
using testing_support::put;
using testing_support::run;
using testing_support::slurp;
using Calls = std::vector<std::string>;

// The exact bytes a save of false, 8, 3 and 2 must leave behind: keys in this order, two-space
// indent, the whole number written as 8.0 and no line break at the end. A changed key order or
// number format fails the comparison.
constexpr const char* kDefaultFile =
    "{\n  \"enabled\": false,\n  \"duration_secs\": 8.0,\n  \"max_visible\": 3,\n  \"max_lines\": 2\n}";

fs::path settingsFile() { return storage::get_data_dir() / "chat_notification_settings.json"; }

// Each test gets a fresh home folder, a clock that moves only when told to, and a recorder in
// place of the shell. Tests act through commands by name or the feature's own functions, then
// check the recorder's calls, the shared state, the log and the settings file.
class Notifications : public ::testing::Test {
 protected:
  // The default initializer of core has already run when this body starts, so the program exists
  // and only needs to be pointed at the recorder.
  Notifications() { core->handle.windows = &windows; }

  chat_notifications::SharedState& state() { return core->record<chat_notifications::SharedState>(); }
  // Whether the line is kept depends on NOTIFICATIONS_ENABLED at this moment. With a window
  // present, the same call may also show it.
  void queue(const std::string& text) {
    chat_notifications::queue_notification(state(), ChatMessage::create("twitch", "viewer", text));
  }
  // Reading empties the queue, so a second call in a row returns nothing. Use it once per
  // expectation.
  std::vector<std::string> drained() {
    std::vector<std::string> out;
    for (const auto& n : chat_notifications::drain_notifications(state())) out.push_back(n.message);
    return out;
  }
  app::Reply toggle(bool on) {
    return call(*core, "toggle_chat_notifications", on ? R"({"enabled":true})" : R"({"enabled":false})");
  }
  Json settings() { return Json::parse(call(*core, "get_chat_notification_settings").json); }
  // Stands for a new run of the program: state in memory is lost, while the files, the clock and
  // the recorder carry on. The constructor's wiring does not run again, so the handle must be set
  // here too. A reference taken from state() before this call dangles after it.
  void restart() {
    core = std::make_unique<app::Program>();
    core->handle.windows = &windows;
  }

  testing_support::TempHome home;
  core::TestClock clock;
  testing_support::WindowRecorder windows;
  // Declared last so that it is built after the home, clock and recorder and destroyed before
  // them. Moving it up would let the program outlive the recorder its handle points to.
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST_F(Notifications, TheQueueKeepsTheNewest20WhileOnAndHandsEachOutOnce) {
  // A line that arrives while the switch is off is dropped, not held back for later.
  queue("while off");
  EXPECT_TRUE(drained().empty());

  state().NOTIFICATIONS_ENABLED = true;
  // Taken from the system clock, not the test clock, because the notification's timestamp is
  // checked against real milliseconds since the epoch. It must be read before the first line is
  // queued to serve as a lower bound.
  const auto before =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // One more than the queue holds: with 21 lines the oldest, m1, falls out, which leaves m2 at the
  // front and m21 at the back.
  for (int i = 1; i <= 21; ++i) queue("m" + std::to_string(i));
  const auto queued = chat_notifications::drain_notifications(state());
  ASSERT_EQ(queued.size(), 20u);
  EXPECT_EQ(queued.front().message, "m2");
  EXPECT_EQ(queued.back().message, "m21");
  EXPECT_GE(queued.front().timestamp, static_cast<std::uint64_t>(before));
  // The id and timestamp differ from run to run, so they are copied from the object. The key
  // names, their order and the colour, which the test never supplied, are fixed.
  EXPECT_EQ(core::json::dump(core::json::write(queued.front())),
            R"({"id":")" + queued.front().id + R"(","platform":"twitch","username":"viewer","message":"m2",)" +
                R"("color":"#9146FF","timestamp":)" + std::to_string(queued.front().timestamp) + "}");
  EXPECT_TRUE(drained().empty());
  EXPECT_TRUE(windows.take().empty()) << "queuing never makes the window";
}

TEST_F(Notifications, TheSettingsFileIsReadOnceByItsRulesOrGivesTheDefaults) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    ChatNotificationSettings expected;
  };
  const ChatNotificationSettings defaults;
  // Only max_lines may be missing, and it then becomes 2. Any other fault rejects the whole file,
  // not just the bad key: without max_visible, even the valid "enabled":true is ignored and the
  // result is off. Unknown keys do no harm.
  const Case cases[] = {
      {"no file", std::nullopt, defaults},
      {"three keys", R"({"enabled":true,"duration_secs":5,"max_visible":4})", {true, 5.0f, 4, 2}},
      {"an extra key",
       R"({"enabled":true,"duration_secs":2.5,"max_visible":1,"max_lines":6,"sound":"ding"})",
       {true, 2.5f, 1, 6}},
      {"no max_visible", R"({"enabled":true,"duration_secs":5})", defaults},
      {"a negative max_lines", R"({"enabled":true,"duration_secs":5,"max_visible":4,"max_lines":-1})", defaults},
      {"enabled twice", R"({"enabled":true,"duration_secs":5,"max_visible":4,"enabled":false})", defaults},
      {"a text for the flag", R"({"enabled":"yes","duration_secs":5,"max_visible":4})", defaults},
      {"not JSON", "enabled", defaults},
  };
  for (const auto& c : cases) {
    // The previous round ends by writing a file of its own, which would otherwise be found by the
    // "no file" case.
    fs::remove(settingsFile());
    if (c.file) put(settingsFile(), *c.file);
    restart();
    auto got = core::json::read<ChatNotificationSettings>(settings());
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
    EXPECT_EQ(state().NOTIFICATIONS_ENABLED.load(), c.expected.enabled) << c.what;
    if (c.file) {
      EXPECT_EQ(slurp(settingsFile()), *c.file) << c.what << ": the read changed the file";
    }

    // Read once a run: a later change of the file is not seen.
    put(settingsFile(), R"({"enabled":true,"duration_secs":1,"max_visible":9})");
    // No case expects 9, so getting the case's own value back proves that the second request was
    // answered from memory.
    EXPECT_EQ(core::json::read<ChatNotificationSettings>(settings())->max_visible, c.expected.max_visible) << c.what;
  }
}

TEST_F(Notifications, ASaveWritesTheFourKeysAndMakesNoWindow) {
  // The array holds the right values in the right order and is still refused, since the fields are
  // matched by key.
  ASSERT_TRUE(call(*core, "save_chat_notification_settings", R"({"settings":[false,8,3,2]})").ok == false)
      << "an array is no settings record";
  ASSERT_TRUE(call(*core, "save_chat_notification_settings",
                   R"({"settings":{"enabled":false,"duration_secs":8,"max_visible":3,"max_lines":2}})")
                  .ok);
  EXPECT_EQ(slurp(settingsFile()), kDefaultFile);

  put(settingsFile(), R"({"enabled":false,"duration_secs":5,"max_visible":4,"sound":"ding"})");
  restart();
  // Loads the file before the save, so the save has 5, 4 and the extra key to replace. The result
  // holds none of them: a save writes the whole record, and the omitted max_lines comes out as 2.
  settings();
  auto reply = call(*core, "save_chat_notification_settings",
                    R"({"settings":{"enabled":true,"duration_secs":8,"max_visible":3}})");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  EXPECT_EQ(slurp(settingsFile()),
            "{\n  \"enabled\": true,\n  \"duration_secs\": 8.0,\n  \"max_visible\": 3,\n  \"max_lines\": 2\n}");
  // The save alone turned queuing on; the switch was never used in this test.
  queue("after the save");
  EXPECT_EQ(drained(), std::vector<std::string>{"after the save"});
  EXPECT_TRUE(windows.take().empty()) << "only the switch and the next start make the window";
}

TEST_F(Notifications, TheWindowFollowsTheSwitchTheLinesAndThePage) {
  LogCapture logs;
  struct Step {
    const char* what;
    std::function<void()> act;
    Calls calls;
    bool visible;
    const char* log;
  };
  // The steps form one sequence, each starting from the state the one before it left, so they
  // cannot be reordered or run alone. Switching on creates a hidden window when there is none, but
  // shows the one that exists; after switching off closes it, the next switch on creates again.
  const Step steps[] = {
      {"switched on",
       [&] { ASSERT_EQ(toggle(true).json, "null"); },
       {"create chat-notifications"},
       false,
       "💬 [Notifications] Window created (hidden) at (1040, 40)"},
      {"a line",
       [&] { queue("one"); },
       {"show chat-notifications"},
       true,
       "💬 [Notifications] Window shown (new notification arrived)"},
      {"another line while shown", [&] { queue("two"); }, {}, true, nullptr},
      {"the last bubble went",
       [&] { chat_notifications::on_all_notifications_dismissed(state()); },
       {"hide chat-notifications"},
       false,
       "💬 [Notifications] Window hidden (all notifications dismissed)"},
      {"dismissed while hidden",
       [&] { chat_notifications::on_all_notifications_dismissed(state()); },
       {},
       false,
       nullptr},
      {"switched on while there",
       [&] { ASSERT_EQ(toggle(true).json, "null"); },
       {"show chat-notifications"},
       true,
       nullptr},
      {"switched off",
       [&] { ASSERT_EQ(toggle(false).json, "null"); },
       {"close chat-notifications"},
       false,
       "💬 [Notifications] Window closed"},
      {"a line while off", [&] { queue("ignored"); }, {}, false, nullptr},
      {"switched off again", [&] { ASSERT_EQ(toggle(false).json, "null"); }, {}, false, nullptr},
      {"switched on once more",
       [&] { ASSERT_EQ(toggle(true).json, "null"); },
       {"create chat-notifications"},
       false,
       "💬 [Notifications] Window created (hidden) at (1040, 40)"},
  };
  for (const auto& step : steps) {
    // A fresh capture for each step keeps an earlier step's message from satisfying a later one,
    // as "Window created" is expected twice. The outer capture spans the whole run for the
    // switch's own lines.
    LogCapture stepLogs;
    step.act();
    // Taking the calls also clears them, so each step is compared with its own calls only.
    EXPECT_EQ(windows.take(), step.calls) << step.what;
    EXPECT_EQ(state().WINDOW_VISIBLE.load(), step.visible) << step.what;
    if (step.log) {
      EXPECT_TRUE(stepLogs.contains(step.log)) << step.what;
    } else {
      EXPECT_LE(stepLogs.lines().size(), 1u) << step.what << ": only the switch's own line";
    }
  }
  EXPECT_TRUE(logs.contains("💬 [Notifications] Toggle: true"));
  EXPECT_TRUE(logs.contains("💬 [Notifications] Toggle: false"));

  const auto& desc = windows.made.at("chat-notifications");
  EXPECT_EQ(desc.url, "http://localhost:9876/notifications");
  EXPECT_EQ(desc.title, "Chat Notifications");
  // A screen 1440 wide gives x = 1440 - 380 - 20 = 1040.
  EXPECT_EQ((std::array{desc.width, desc.height, *desc.x, *desc.y}), (std::array{380, 400, 1040, 40}));
  EXPECT_FALSE(desc.visible || desc.resizable || desc.shadow || desc.bridge);
  EXPECT_TRUE(desc.frameless && desc.transparent && desc.alwaysOnTop && desc.showWithoutFocus && desc.clickThrough);
  EXPECT_EQ(chat_notifications::get_cached_window_position(state()), (std::pair{1040.0, 40.0}));
}

TEST_F(Notifications, SwitchingOffEmptiesTheQueueAndKeepsTheChoiceInTheFile) {
  put(settingsFile(), R"({"enabled":false,"duration_secs":5,"max_visible":4,"max_lines":1})");
  ASSERT_TRUE(toggle(true).ok);
  // Accepted because the switch is on, so the empty queue below is the work of switching off.
  queue("pending");
  ASSERT_TRUE(toggle(false).ok);
  EXPECT_TRUE(drained().empty());
  // The file's other values are written back as they were.
  EXPECT_EQ(slurp(settingsFile()),
            "{\n  \"enabled\": false,\n  \"duration_secs\": 5.0,\n  \"max_visible\": 4,\n  \"max_lines\": 1\n}");
}

TEST_F(Notifications, TheWindowSitsTwentyPointsFromThePrimaryScreensRightEdge) {
  struct Case {
    std::optional<double> width;
    std::optional<int> x;  // nullopt: no window
  };
  // x is the width less 380 for the window and 20 for the gap, cut to a whole number and never
  // below 0. So 1440.9 gives 1040, not 1041, and 300 would give -100 but ends at 0.
  const Case cases[] = {{1440, 1040}, {1440.9, 1040}, {2560, 2160}, {400, 0}, {300, 0}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    restart();
    // Assigning in place keeps the recorder's address, so the pointer set by restart() stays
    // valid. The restart matters as well: a program that already had a window would show it
    // instead of creating one at the new width.
    windows = {};
    windows.screenWidth = c.width;
    LogCapture logs;
    const auto reply = toggle(true);
    if (!c.x) {
      EXPECT_EQ(reply.json, R"("Could not get primary monitor")");
      EXPECT_TRUE(logs.contains("💬 [Notifications] Could not get primary monitor"));
      EXPECT_TRUE(windows.made.empty());
      // The switch took effect all the same.
      EXPECT_TRUE(state().NOTIFICATIONS_ENABLED.load());
      EXPECT_NE(slurp(settingsFile()).find("\"enabled\": true"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(*windows.made.at("chat-notifications").x, *c.x) << *c.width;
    EXPECT_EQ(*windows.made.at("chat-notifications").y, 40);
  }

  restart();
  windows = {};
  // The shell's own error text must reach the caller unchanged, as a JSON string.
  windows.refuse = "the display is gone";
  EXPECT_EQ(toggle(true).json, R"("the display is gone")");
}

TEST_F(Notifications, TheCachedPositionIsReadEveryTwoSecondsWhileShown) {
  ASSERT_TRUE(toggle(true).ok);
  windows.position = QPoint(900, 55);
  // One full reading interval passes with the window hidden, and the moved position must not be
  // picked up.
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(chat_notifications::get_cached_window_position(state()), (std::pair{1040.0, 40.0})) << "hidden: not read";

  // The line shows the window, so the next interval replaces the position cached at creation with
  // 900, 55.
  queue("shows it");
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(chat_notifications::get_cached_window_position(state()), (std::pair{900.0, 55.0}));

  ASSERT_TRUE(toggle(false).ok);
  // Lets a wait begun before the close come due; if the reading went on, a new wait would now be
  // pending.
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(clock.waiting(), 0u) << "the cache ends with its window";
}

TEST_F(Notifications, TheStartRestoresAHiddenWindowWhenNotificationsWereOn) {
  {
    LogCapture logs;
    chat_notifications::restore_chat_notifications(state(), core->handle);
    // The restore's decision rests on the loaded settings, so the load is run to its end before
    // the log is checked.
    run(chat_notifications::ensure_settings_loaded(state()));
    EXPECT_TRUE(logs.contains("💬 [Notifications] Not restoring notification window (was disabled)"));
    // Longer than the 1.5 second delay of a real restore, so a window wrongly on its way would
    // have appeared.
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(windows.take().empty());
  }

  put(settingsFile(), R"({"enabled":true,"duration_secs":5,"max_visible":4})");
  restart();
  LogCapture logs;
  chat_notifications::restore_chat_notifications(state(), core->handle);
  run(chat_notifications::ensure_settings_loaded(state()));
  EXPECT_TRUE(logs.contains("💬 [Notifications] Restoring notification window on startup (was enabled)"));
  // Stops one millisecond short, so together with the next step it pins the delay at exactly 1500
  // ms.
  clock.advance(std::chrono::milliseconds(1499));
  EXPECT_TRUE(windows.take().empty());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(windows.take(), Calls{"create chat-notifications"});
  EXPECT_FALSE(state().WINDOW_VISIBLE.load());
  queue("first line");
  EXPECT_EQ(windows.take(), Calls{"show chat-notifications"});
}

TEST_F(Notifications, ARestoreWithoutAScreenIsLoggedAndLinesStillQueue) {
  put(settingsFile(), R"({"enabled":true,"duration_secs":5,"max_visible":4})");
  restart();
  windows.screenWidth = std::nullopt;
  LogCapture logs;
  chat_notifications::restore_chat_notifications(state(), core->handle);
  run(chat_notifications::ensure_settings_loaded(state()));
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_TRUE(logs.contains("💬 [Notifications] Failed to restore notification window: Could not get primary monitor"));
  // Queuing depends on the switch, not on a window, so the line is kept with nothing to show it
  // in.
  queue("no window");
  EXPECT_EQ(drained(), std::vector<std::string>{"no window"});
  EXPECT_TRUE(windows.made.empty());
}

TEST_F(Notifications, AFailedWriteIsAnsweredBySaveAndOnlyLoggedByTheSwitch) {
  // With a plain file where the data folder belongs, nothing can be written beneath it and every
  // settings write fails.
  fs::remove_all(home.path() / ".corvuline");
  put(home.path() / ".corvuline", "not a folder");
  LogCapture logs;
  const auto toggled = toggle(true);
  EXPECT_EQ(toggled.json, "null");
  EXPECT_TRUE(logs.contains("💬 [Notifications] Failed to save notification settings: "));
  EXPECT_TRUE(state().NOTIFICATIONS_ENABLED.load());

  const auto saved = call(*core, "save_chat_notification_settings",
                          R"({"settings":{"enabled":false,"duration_secs":3,"max_visible":2,"max_lines":4}})");
  ASSERT_FALSE(saved.ok);
  // A search limited to position 0 tests for a prefix; the rest of the message is left open
  // because it depends on the cause of the failure.
  EXPECT_EQ(Json::parse(saved.json).get<std::string>().rfind("Failed to save notification settings: ", 0), 0u)
      << saved.json;
  // The new values and the switch take effect in memory even though the save reported an error, so
  // a failed save does not roll back.
  EXPECT_EQ(chat_notifications::get_settings_for_overlay(state()), (ChatNotificationSettings{false, 3.0f, 2, 4}));
  EXPECT_FALSE(state().NOTIFICATIONS_ENABLED.load());
}

}  // namespace
