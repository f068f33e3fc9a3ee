// Push-to-talk: the key chord through the real X server's grabs, and the mouse buttons through
// XInput 2, both driven with xdotool (XTest) under the test command's Xvfb.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <X11/keysym.h>

#include <algorithm>

#include "app/program.h"
#include "features/ptt/mouse_hook.h"
#include "features/ptt/shortcut.h"
#include "core/clock.h"
#include "shell/global_shortcuts.h"
#include "features/ptt/state.h"
#include "support/focus_support.h"
#include "support/support.h"
#include "support/x11_grabber.h"

namespace {

using testing_support::EventCounter;
using testing_support::LogCapture;
using testing_support::waitUntil;

void xdotool(const QStringList& args) {
  ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
}

long countLines(const LogCapture& logs, const std::string& line) {
  auto lines = logs.lines();
  return std::count(lines.begin(), lines.end(), line);
}

// Without the global-shortcut extension or any X display: what needs neither.
class PushToTalk : public ::testing::Test {
 protected:
  void TearDown() override {
    mouse_hook::join_mouse_listener_threads(*core.record<ptt::State>().mouse);
    (void)ptt::unregister_ptt_shortcut_internal(core.handle, core.record<ptt::State>());
  }
  app::Program core;
};

TEST_F(PushToTalk, OnlyTheThreeExtraButtonsAreMouseButtonNames) {
  const std::vector<std::pair<std::string, std::optional<std::uint8_t>>> cases = {
      {"Mouse3", 3},
      {"mouse4", 4},
      {"MOUSE5", 5},
      {"Mouse1", std::nullopt},
      {"Mouse6", std::nullopt},
      {" Mouse4", std::nullopt},
      {"Mouse4 ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(mouse_hook::parse_mouse_button(text), expected) << text;
}

TEST_F(PushToTalk, ATextWithoutAKeyIsRefused) {
  for (std::string text : {"Ctrl+Shift", "Ctrl+Up", " Mouse4", ""}) {
    auto done = ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), text);
    ASSERT_FALSE(done) << text;
    EXPECT_EQ(done.error().text, "Failed to parse hotkey: " + text);
    EXPECT_FALSE(ptt::is_ptt_registered(core.record<ptt::State>()));
    EXPECT_FALSE(core.record<ptt::State>().mouse->MOUSE_LISTENER_ACTIVE);
  }
}

TEST_F(PushToTalk, AListenerThatCannotWatchSucceedsThenLogsAndEnds) {
  core::TestClock clock;
  const auto display = qgetenv("DISPLAY");
  qunsetenv("DISPLAY");
  LogCapture logs;
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Mouse4"));
  EXPECT_TRUE(core.record<ptt::State>().mouse->MOUSE_LISTENER_ACTIVE);
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_TRUE(waitUntil([&] { return !core.record<ptt::State>().mouse->MOUSE_LISTENER_ACTIVE; }));
  qputenv("DISPLAY", display);
  EXPECT_EQ(countLines(logs, "❌ Failed to create XInput2 tap: no X display (DISPLAY is not set)"), 1);
  EXPECT_EQ(countLines(logs, "   Make sure the X server offers XInput 2"), 1);
  // Nothing is left to stop.
  LogCapture after;
  ASSERT_TRUE(ptt::unregister_ptt_shortcut(core.handle, core.record<ptt::State>()));
  EXPECT_FALSE(after.contains("🖱️ Stopping mouse PTT listener"));
}

class X11PushToTalk : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    auto made = shell::GlobalShortcuts::create({});
    ASSERT_TRUE(made) << made.error().text;
    shortcuts = std::move(*made);
    core.handle.shortcuts = shortcuts.get();
  }
  void TearDown() override {
    mouse_hook::join_mouse_listener_threads(*core.record<ptt::State>().mouse);
    (void)ptt::unregister_ptt_shortcut_internal(core.handle, core.record<ptt::State>());
    core.handle.shortcuts = nullptr;
    shortcuts.reset();
  }

  // Moves the clock past the start delay and waits until the newest listener watches.
  void listening(core::TestClock& clock, LogCapture& logs, std::chrono::milliseconds delay) {
    const auto before = countLines(logs, "🖱️ XInput2 tap enabled, entering run loop");
    clock.advance(delay);
    ASSERT_TRUE(waitUntil([&] { return countLines(logs, "🖱️ XInput2 tap enabled, entering run loop") > before; }));
  }

  app::Program core;
  std::unique_ptr<shell::GlobalShortcuts> shortcuts;
  EventCounter pressed{core.events, "ptt-pressed"};
  EventCounter released{core.events, "ptt-released"};
};

TEST_F(X11PushToTalk, AHeldChordGivesOnePressAndOneRelease) {
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "control + shift + k"));
  EXPECT_TRUE(ptt::is_ptt_registered(core.record<ptt::State>()));
  // Held past the server's key-repeat delay, so the key repeats meanwhile.
  xdotool({"keydown", "ctrl+shift+k", "sleep", "1", "keyup", "k", "keyup", "ctrl+shift"});
  ASSERT_TRUE(waitUntil([&] { return released.count == 1; }));
  EXPECT_EQ(pressed.count, 1);
  EXPECT_FALSE(core.record<ptt::State>().PTT_PRESSED);

  // Held while it is unregistered: no release comes, and the next chord starts clean.
  xdotool({"keydown", "ctrl+shift+k"});
  ASSERT_TRUE(waitUntil([&] { return pressed.count == 2; }));
  ASSERT_TRUE(ptt::unregister_ptt_shortcut(core.handle, core.record<ptt::State>()));
  xdotool({"keyup", "k", "keyup", "ctrl+shift"});
  EXPECT_FALSE(ptt::is_ptt_registered(core.record<ptt::State>()));
  EXPECT_FALSE(core.record<ptt::State>().PTT_PRESSED);
  EXPECT_FALSE(shortcuts->isRegistered({platform::Control | platform::Shift, "KeyK"}));
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Control+Shift+K"));
  xdotool({"key", "ctrl+shift+k"});
  ASSERT_TRUE(waitUntil([&] { return released.count == 2; }));
  EXPECT_EQ(pressed.count, 3);
}

TEST_F(X11PushToTalk, AChordHeldByAnotherProgramIsRefused) {
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Control+Shift+Space"));
  auto other = testing_support::X11KeyHolder::hold(XK_k);
  ASSERT_NE(other, nullptr);
  auto done = ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Control+Shift+K");
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text.starts_with("Failed to register PTT shortcut: ")) << done.error().text;
  EXPECT_NE(done.error().text.find("already grabbed by another application"), std::string::npos);
  // The previous chord was let go first.
  EXPECT_FALSE(ptt::is_ptt_registered(core.record<ptt::State>()));
  EXPECT_FALSE(shortcuts->isRegistered({platform::Control | platform::Shift, "Space"}));
}

TEST_F(X11PushToTalk, TheChosenButtonAloneIsReportedOncePerClickAfterTheFirstSecond) {
  core::TestClock clock;
  LogCapture logs;
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Mouse4"));
  EXPECT_FALSE(ptt::is_ptt_registered(core.record<ptt::State>()));
  // Within the first second nothing watches.
  xdotool({"click", "8"});
  listening(clock, logs, std::chrono::milliseconds(1000));
  // Middle and wheel buttons, then back twice. Events keep their order, so once the second back
  // click's release has arrived the others would have too.
  xdotool({"click", "2", "click", "4", "click", "5", "click", "8", "click", "8"});
  ASSERT_TRUE(waitUntil([&] { return released.count == 2; }));
  EXPECT_EQ(pressed.count, 2);
  EXPECT_EQ(countLines(logs, "🖱️ Mouse4 pressed (XInput2)"), 2);

  // A button held while the listener stops sends no release.
  xdotool({"mousedown", "8"});
  ASSERT_TRUE(waitUntil([&] { return pressed.count == 3; }));
  ASSERT_TRUE(ptt::unregister_ptt_shortcut(core.handle, core.record<ptt::State>()));
  xdotool({"mouseup", "8"});
  mouse_hook::join_mouse_listener_threads(*core.record<ptt::State>().mouse);
  EXPECT_EQ(released.count, 2);
  EXPECT_FALSE(core.record<ptt::State>().mouse->MOUSE_LISTENER_ACTIVE);
}

TEST_F(X11PushToTalk, ARestartLeavesOnlyTheNewButtonReported) {
  core::TestClock clock;
  LogCapture logs;
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Mouse3"));
  listening(clock, logs, std::chrono::milliseconds(1000));
  // Straight to the listener: a registration stops the old one first, so only a direct start
  // finds one running.
  mouse_hook::start_mouse_listener(*core.record<ptt::State>().mouse, 5, core.handle);
  EXPECT_EQ(countLines(logs, "🖱️ Mouse listener already active, restarting..."), 1);
  // The old listener ends without taking the new one's flag with it.
  ASSERT_TRUE(waitUntil([&] { return countLines(logs, "🖱️ Mouse listener thread ended") == 1; }));
  EXPECT_TRUE(core.record<ptt::State>().mouse->MOUSE_LISTENER_ACTIVE);
  // The new one waits out the restart pause as well as the start delay.
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(countLines(logs, "🖱️ XInput2 tap enabled, entering run loop"), 1);
  listening(clock, logs, std::chrono::milliseconds(100));
  xdotool({"click", "2", "click", "9"});
  ASSERT_TRUE(waitUntil([&] { return released.count == 1; }));
  EXPECT_EQ(pressed.count, 1);
  EXPECT_EQ(countLines(logs, "🖱️ Mouse3 pressed (XInput2)"), 0);
  EXPECT_EQ(countLines(logs, "🖱️ Mouse5 pressed (XInput2)"), 1);
}

TEST_F(X11PushToTalk, AMouseButtonReplacesTheKeyChord) {
  core::TestClock clock;
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Control+Shift+K"));
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Mouse5"));
  EXPECT_FALSE(ptt::is_ptt_registered(core.record<ptt::State>()));
  EXPECT_TRUE(core.record<ptt::State>().mouse->MOUSE_LISTENER_ACTIVE);
  EXPECT_FALSE(shortcuts->isRegistered({platform::Control | platform::Shift, "KeyK"}));
  // And the chord replaces the button.
  ASSERT_TRUE(ptt::register_ptt_shortcut(core.handle, core.record<ptt::State>(), "Control+Shift+K"));
  EXPECT_TRUE(ptt::is_ptt_registered(core.record<ptt::State>()));
  EXPECT_FALSE(core.record<ptt::State>().mouse->MOUSE_LISTENER_ACTIVE);
}

}  // namespace
