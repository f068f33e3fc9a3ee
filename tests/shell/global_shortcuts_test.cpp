// Global shortcuts against a real X server (Xvfb under the test command), driven with xdotool.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "app/program.h"
#include "app/focus_mode.h"
#include "features/settings/state.h"
#include "support/x11_grabber.h"
#include "shell/global_shortcuts.h"
#include "support/focus_support.h"
#include "support/support.h"

namespace {

using testing_support::LogCapture;
using testing_support::waitUntil;

void xdotool(const QStringList& args) {
  ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
}

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  }
  void TearDown() override {
    shortcuts.reset();
    core.handle.shortcuts = nullptr;
  }

  app::Program core;
  testing_support::FakeMainWindow window;
  testing_support::EventCounter toggles{core.events, "focus-mode-toggle"};
  std::unique_ptr<shell::GlobalShortcuts> shortcuts;
};

TEST_F(X11Shortcuts, TheFocusChordTogglesFocusMode) {
  shortcuts = focus_mode::install(core.handle, "Command+Shift+T", window.lookup()).value();
  xdotool({"key", "super+shift+t"});
  ASSERT_TRUE(waitUntil([&] { return toggles.count == 1; }));
  EXPECT_TRUE(core.record<settings::State>().focus_mode.FOCUS_MODE_ACTIVE);
  // With Caps Lock on the chord is still the chord.
  xdotool({"key", "Caps_Lock", "key", "super+shift+t", "key", "Caps_Lock"});
  ASSERT_TRUE(waitUntil([&] { return toggles.count == 2; }));
  EXPECT_FALSE(core.record<settings::State>().focus_mode.FOCUS_MODE_ACTIVE);
}

TEST_F(X11Shortcuts, AHeldChordGivesOnePressAndOneRelease) {
  shortcuts = shell::GlobalShortcuts::create({}).value();
  std::vector<shell::ShortcutState> states;
  ASSERT_TRUE(
      shortcuts->registerShortcut({platform::Control | platform::Shift, "KeyK"},
                                  [&](const shell::Shortcut&, shell::ShortcutState s) { states.push_back(s); }));
  // Held for a second, past the server's key-repeat delay: the server repeats the key meanwhile.
  xdotool({"keydown", "ctrl+shift+k", "sleep", "1", "keyup", "k", "keyup", "ctrl+shift"});
  ASSERT_TRUE(waitUntil([&] { return !states.empty() && states.back() == shell::ShortcutState::Released; }));
  EXPECT_EQ(states, (std::vector{shell::ShortcutState::Pressed, shell::ShortcutState::Released}));
}

TEST_F(X11Shortcuts, AChordHeldByAnotherProgramIsOnlyAWarning) {
  // Another X client holds Super+Shift+T with any modifiers.
  auto other = testing_support::X11KeyHolder::hold(0x74 /* XK_t */);
  ASSERT_NE(other, nullptr);

  LogCapture logs;
  shortcuts = focus_mode::install(core.handle, "Command+Shift+T", window.lookup()).value();
  std::string warning;
  for (const auto& line : logs.lines())
    if (line.starts_with("⚠️  Could not register Focus Mode hotkey Command+Shift+T: ")) warning = line;
  EXPECT_TRUE(warning.ends_with(" — continuing without it")) << warning;
  EXPECT_NE(warning.find("already grabbed by another application"), std::string::npos) << warning;
  EXPECT_EQ(core.record<settings::State>().focus_mode.current_shortcut(), std::nullopt);
  EXPECT_FALSE(shortcuts->isRegistered(focus_mode::default_shortcut()));
  other.reset();

  // Once the other program lets go, the chord can be had.
  EXPECT_TRUE(shortcuts->registerShortcut(focus_mode::default_shortcut()));
}

TEST_F(X11Shortcuts, SettingTheHotkeySwapsTheLiveChord) {
  testing_support::TempHome home;
  shortcuts = focus_mode::install(core.handle, "Command+Shift+T", window.lookup()).value();
  auto reply = testing_support::call(core, "set_focus_mode_hotkey", R"({"hotkey":"Ctrl+Alt+J"})");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(testing_support::call(core, "get_focus_mode_hotkey").json, R"("Ctrl+Alt+J")");

  // The old chord reaches us no more; the new one toggles. Presses arrive in order, so once a
  // marker chord pressed last is in, everything before it has been handled.
  bool marker = false;
  ASSERT_TRUE(shortcuts->registerShortcut({platform::Control | platform::Alt, "KeyM"},
                                          [&](const shell::Shortcut&, shell::ShortcutState) { marker = true; }));
  xdotool({"key", "super+shift+t", "key", "ctrl+alt+j", "key", "ctrl+alt+m"});
  ASSERT_TRUE(waitUntil([&] { return marker; }));
  EXPECT_EQ(toggles.count, 1);

  auto refused = testing_support::call(core, "set_focus_mode_hotkey", R"({"hotkey":"Ctrl+Alt+Up"})");
  EXPECT_EQ(refused.json, R"("Could not parse hotkey 'Ctrl+Alt+Up'")");
  xdotool({"key", "ctrl+alt+j"});
  ASSERT_TRUE(waitUntil([&] { return toggles.count == 2; }));
}

TEST_F(X11Shortcuts, UnregisteringReleasesTheChord) {
  shortcuts = shell::GlobalShortcuts::create({}).value();
  const shell::Shortcut chord{platform::Alt, "F5"};
  ASSERT_TRUE(shortcuts->registerShortcut(chord));
  EXPECT_FALSE(shortcuts->registerShortcut(chord));  // already ours
  ASSERT_TRUE(shortcuts->unregisterShortcut(chord));
  EXPECT_FALSE(shortcuts->unregisterShortcut(chord));
  // Another client can now take it.
  auto second = shell::GlobalShortcuts::create({}).value();
  EXPECT_TRUE(second->registerShortcut(chord));
}

}  // namespace
