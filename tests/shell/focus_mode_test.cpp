// Focus mode driven through the global-shortcut extension, on a stand-in backend and window so
// the order of window operations and events can be watched.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <fstream>

#include "app/program.h"
#include "app/focus_mode.h"
#include "features/ptt/hotkey.h"
#include "shell/extensions.h"
#include "features/settings/state.h"
#include "support/focus_support.h"
#include "support/support.h"

namespace {

using testing_support::LogCapture;
using testing_support::waitUntil;
using namespace std::chrono_literals;

using FakeBackend = testing_support::FakeShortcutBackend;

// Joins a real Program to a fake window, which records its operations, and a fake shortcut
// backend, which the tests fire by hand. A test sets the window state, calls install, then
// presses. The effects may come later, so tests wait for them with waitUntil before checking the
// rest.
class FocusMode : public ::testing::Test {
 protected:
  // Installs focus mode with a factory that builds the fake backend. Chords in `taken` are those
  // the fake should refuse, as if another program held them. The result is unwrapped with value(),
  // so this helper is only for installs expected to succeed.
  void install(const std::string& text, std::vector<platform::Shortcut> taken = {}) {
    shortcuts = focus_mode::install(core.handle, text, window.lookup(),
                                    [this, taken](platform::ShortcutBackend::Callback cb)
                                        -> core::Result<std::unique_ptr<platform::ShortcutBackend>> {
                                      auto b = std::make_unique<FakeBackend>();
                                      b->callback = std::move(cb);
                                      b->taken = taken;
                                      // The pointer is noted before the move on the next line,
                                      // which leaves `b` empty. Ownership goes to the shortcuts
                                      // object.
                                      backend = b.get();
                                      return std::unique_ptr<platform::ShortcutBackend>(std::move(b));
                                    })
                    .value();
  }
  // Calls the stored callback directly, without asking whether the chord is grabbed. Needs install
  // to have run, since `backend` is null until then.
  void press(const platform::Shortcut& s = focus_mode::default_shortcut()) {
    backend->callback(s, platform::ShortcutState::Pressed);
  }
  void release(const platform::Shortcut& s = focus_mode::default_shortcut()) {
    backend->callback(s, platform::ShortcutState::Released);
  }

  // Declared first and so destroyed last: the event counter refers to its events, and the
  // shortcuts were installed on its handle.
  app::Program core;
  testing_support::FakeMainWindow window;
  testing_support::EventCounter toggles{core.events, "focus-mode-toggle"};
  // Not owned; valid only while `shortcuts` lives.
  FakeBackend* backend = nullptr;
  std::unique_ptr<shell::GlobalShortcuts> shortcuts;
};

TEST_F(FocusMode, HotkeyBringsAMinimizedWindowForwardAndMinimizesItAgain) {
  window.state->minimized = true;
  window.state->focused = false;
  LogCapture logs;
  install("Command+Shift+T");
  EXPECT_EQ(core.handle.shortcuts, shortcuts.get());
  EXPECT_TRUE(logs.contains("🎯 Loading Focus Mode hotkey from settings: Command+Shift+T"));
  EXPECT_TRUE(logs.contains("✅ Global shortcut Command+Shift+T registered for Focus Mode"));

  press();
  // Three operations mark the end of opening. The event count is then checked with no further
  // wait, so the event must have arrived by this point.
  ASSERT_TRUE(waitUntil([&] { return window.state->ops.size() == 3; }));
  EXPECT_EQ(toggles.count, 1);
  EXPECT_EQ(window.state->ops, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_TRUE(core.record<settings::State>().focus_mode.FOCUS_MODE_ACTIVE);
  // These are the values set at the top of the test, taken before the window was brought forward.
  // Closing relies on them.
  EXPECT_TRUE(logs.contains("📱 Saved state - minimized: true, focused: false"));

  release();  // a release does nothing
  press();
  // Had the release toggled too, this press would be the third toggle and would leave the flag
  // true instead of false.
  ASSERT_TRUE(waitUntil([&] { return toggles.count == 2; }));
  EXPECT_EQ(window.state->ops.back(), "minimize");
  EXPECT_FALSE(core.record<settings::State>().focus_mode.FOCUS_MODE_ACTIVE);
  EXPECT_TRUE(logs.contains("📱 Restoring minimized state"));
}

TEST_F(FocusMode, AVisibleWindowIsNotMinimizedOnClosing) {
  window.state->focused = false;
  install("Command+Shift+T");
  press();
  ASSERT_TRUE(waitUntil([&] { return window.state->ops.size() == 3; }));
  // Started after the opening press, so it captures only what closing logs.
  LogCapture logs;
  press();
  ASSERT_TRUE(waitUntil([&] { return toggles.count == 2; }));
  // Still the three operations from opening: closing added no "minimize", because the window was
  // not minimized when focus mode opened.
  EXPECT_EQ(window.state->ops.size(), 3u);
  EXPECT_TRUE(logs.contains("📱 Window wasn't in focus, moving to back"));
}

TEST_F(FocusMode, ClosingFromThePageResetsAndReminimizes) {
  window.state->minimized = true;
  install("Command+Shift+T");
  press();
  ASSERT_TRUE(waitUntil([&] { return window.state->ops.size() == 3; }));
  // Shows that closing goes by the saved state, not the present one: the window is no longer
  // minimized, yet "minimize" is still expected below.
  window.state->minimized = false;  // the window came forward

  LogCapture logs;
  core.events.emitFromPage("focus-mode-ui-closed", nullptr);
  ASSERT_TRUE(waitUntil([&] { return logs.contains("📱 Restoring minimized state after UI close"); }));
  EXPECT_FALSE(core.record<settings::State>().focus_mode.FOCUS_MODE_ACTIVE);
  EXPECT_EQ(window.state->ops.back(), "minimize");

  // The next press opens again and saves the window state anew.
  window.state->minimized = false;
  // Differs from the state saved by the first press, so a stale WAS_MINIMIZED would still read
  // true at the end.
  window.state->focused = true;
  press();
  ASSERT_TRUE(waitUntil([&] { return toggles.count == 2; }));
  EXPECT_TRUE(core.record<settings::State>().focus_mode.FOCUS_MODE_ACTIVE);
  EXPECT_FALSE(core.record<settings::State>().focus_mode.WAS_MINIMIZED);
}

TEST_F(FocusMode, WithoutAMainWindowOnlyTheLineIsLogged) {
  install("Command+Shift+T");
  // Cleared after install, so the window has to be looked up at the time of the press, not once at
  // the start.
  window.state->exists = false;
  LogCapture logs;
  press();
  ASSERT_TRUE(waitUntil([&] { return logs.contains("🎯 Focus Mode shortcut pressed!"); }));
  EXPECT_EQ(toggles.count, 0);
  EXPECT_FALSE(core.record<settings::State>().focus_mode.FOCUS_MODE_ACTIVE);
}

TEST_F(FocusMode, OtherChordsDoNotToggle) {
  install("Command+Shift+T");
  auto other = platform::Shortcut{platform::Control, "KeyP"};
  std::vector<shell::ShortcutState> own;
  // Gives the other chord a handler of its own. Waiting for both its events below proves they were
  // delivered, so a toggle count of 0 does not merely mean that nothing has arrived yet.
  ASSERT_TRUE(
      shortcuts->registerShortcut(other, [&](const shell::Shortcut&, shell::ShortcutState s) { own.push_back(s); }));
  press(other);
  release(other);
  ASSERT_TRUE(waitUntil([&] { return own.size() == 2; }));
  EXPECT_EQ(toggles.count, 0);
}

TEST_F(FocusMode, ThePageRegistersChordsAndHearsThem) {
  install("Command+Shift+T");
  shell::Extensions extensions;
  // The parser is passed in, so the page's texts are read by the same hotkey rules the ptt feature
  // uses.
  shell::addGlobalShortcutOps(extensions, *shortcuts, core.events,
                              [](const std::string& t) { return ptt::parse_hotkey_to_shortcut(t); });
  // Relies on the operation answering before dispatch returns: the reply callback writes to a
  // local by reference, and that local is returned straight away.
  auto invoke = [&](const std::string& name, const std::string& args) {
    app::Reply reply;
    extensions.dispatch(name, args, nullptr, [&](app::Reply r) { reply = std::move(r); });
    return reply;
  };
  std::vector<core::json::Json> heard;
  core.events.listen("global-shortcut", [&](const core::json::Json& e) { heard.push_back(e); });

  EXPECT_TRUE(invoke("plugin:global-shortcut|register", R"({"shortcut":"Ctrl+Shift+K"})").ok);
  // Found despite the different case, because the text is parsed to a chord before it is looked
  // up.
  EXPECT_EQ(invoke("plugin:global-shortcut|is_registered", R"({"shortcut":"ctrl+shift+k"})").json, "true");
  EXPECT_EQ(invoke("plugin:global-shortcut|register", R"({"shortcut":"Ctrl+Up"})").json,
            R"("Could not parse hotkey 'Ctrl+Up'")");
  EXPECT_FALSE(invoke("plugin:global-shortcut|register", R"({"shortcut":"Command+Shift+T"})").ok);  // focus mode's

  press({platform::Control | platform::Shift, "KeyK"});
  release({platform::Control | platform::Shift, "KeyK"});
  ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
  // The event carries the text the page registered with, so the page can match it to its own
  // string.
  EXPECT_EQ(heard[0], (core::json::Json{{"shortcut", "Ctrl+Shift+K"}, {"state", "Pressed"}}));
  EXPECT_EQ(heard[1]["state"], "Released");
  EXPECT_EQ(toggles.count, 0);

  EXPECT_TRUE(invoke("plugin:global-shortcut|unregister", R"({"shortcut":"Ctrl+Shift+K"})").ok);
  // Only the page's chord was released; focus mode's own grab is untouched.
  EXPECT_EQ(backend->grabbed, std::vector{focus_mode::default_shortcut()});
}

TEST_F(FocusMode, AnUnreadableSavedTextFallsBackToTheDefaultChord) {
  LogCapture logs;
  install("Ctrl+Up");
  EXPECT_TRUE(logs.contains("Failed to parse focus mode hotkey 'Ctrl+Up', using default"));
  EXPECT_TRUE(logs.contains("✅ Global shortcut Ctrl+Up registered for Focus Mode"));
  // The fallback must reach both places: the state that says which chord is active and the backend
  // that grabs it.
  EXPECT_EQ(core.record<settings::State>().focus_mode.current_shortcut(), focus_mode::default_shortcut());
  EXPECT_EQ(backend->grabbed, std::vector{focus_mode::default_shortcut()});
}

TEST_F(FocusMode, ATakenChordIsOnlyAWarning) {
  LogCapture logs;
  install("Command+Shift+T", {focus_mode::default_shortcut()});
  EXPECT_TRUE(logs.contains(
      "⚠️  Could not register Focus Mode hotkey Command+Shift+T: taken by another program — continuing without it"));
  // No chord is active, yet install succeeded and the shortcuts object is still set on the handle.
  EXPECT_EQ(core.record<settings::State>().focus_mode.current_shortcut(), std::nullopt);
  EXPECT_NE(core.handle.shortcuts, nullptr);
}

TEST_F(FocusMode, NoShortcutSystemFailsTheInstall) {
  // Called directly rather than through the fixture's helper, because the failed result itself is
  // examined. The factory's error text must come through unchanged.
  auto made = focus_mode::install(
      core.handle, "Command+Shift+T", window.lookup(),
      [](platform::ShortcutBackend::Callback) -> core::Result<std::unique_ptr<platform::ShortcutBackend>> {
        return core::fail("no X display (DISPLAY is not set)");
      });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "no X display (DISPLAY is not set)");
}

}  // namespace

namespace {

using testing_support::call;

// Adds a temporary home to the fixture for the commands that store the hotkey. Base members are
// built first, so `core` exists before `home` does, and the settings path has to be resolved when
// a command runs.
class FocusHotkey : public FocusMode {
 protected:
  // Spelled out rather than asked of the program, so a change in where settings are stored makes
  // these tests fail.
  std::filesystem::path settingsFile() const { return home.path() / ".local/share/corvuline/settings.json"; }
  void writeSettings(const std::string& json) {
    std::filesystem::create_directories(settingsFile().parent_path());
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // next command reads it. Earlier content is replaced.
    std::ofstream(settingsFile()) << json;
  }
  // Gives nullopt when there is no file. An existing file must be valid JSON with a string under
  // the key, as the parse result is used unchecked.
  std::optional<std::string> savedHotkey() const {
    std::ifstream in(settingsFile());
    if (!in) return std::nullopt;
    auto parsed = core::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    return (*parsed)["focus_mode_hotkey"].get<std::string>();
  }

  testing_support::TempHome home;
};

TEST_F(FocusHotkey, ReadsTheSavedTextOrTheDefault) {
  EXPECT_EQ(call(core, "get_focus_mode_hotkey").json, R"("Command+Shift+T")");
  EXPECT_FALSE(std::filesystem::exists(settingsFile()));  // reading writes nothing

  // An empty text counts as not set. Each write here shows up in the very next read, so the
  // command does not keep an earlier answer.
  writeSettings(R"({"focus_mode_hotkey":""})");
  EXPECT_EQ(call(core, "get_focus_mode_hotkey").json, R"("Command+Shift+T")");
  writeSettings(R"({"focus_mode_hotkey":"Ctrl+Up"})");  // unreadable as a hotkey, returned as stored
  EXPECT_EQ(call(core, "get_focus_mode_hotkey").json, R"("Ctrl+Up")");
  writeSettings("{ not json");
  EXPECT_EQ(call(core, "get_focus_mode_hotkey").json, R"("Command+Shift+T")");
}

TEST_F(FocusHotkey, SetSwapsTheChordAndSavesTheText) {
  install("Command+Shift+T");
  auto reply = call(core, "set_focus_mode_hotkey", R"({"hotkey":"ctrl + alt + J"})");
  ASSERT_TRUE(reply.ok) << reply.json;
  const platform::Shortcut chord{platform::Control | platform::Alt, "KeyJ"};
  // Exactly one chord is held, so the old one was released as well as the new one taken.
  EXPECT_EQ(backend->grabbed, std::vector{chord});
  EXPECT_EQ(core.record<settings::State>().focus_mode.current_shortcut(), chord);
  EXPECT_EQ(savedHotkey(), "ctrl + alt + J");  // stored exactly as sent

  // Setting the chord that is already active registers it again.
  ASSERT_TRUE(call(core, "set_focus_mode_hotkey", R"({"hotkey":"Ctrl+Alt+J"})").ok);
  // One entry, not two: the earlier grab was let go before the same chord was taken again.
  EXPECT_EQ(backend->grabbed, std::vector{chord});
}

TEST_F(FocusHotkey, RefusalsNameTheCause) {
  install("Command+Shift+T");
  auto unreadable = call(core, "set_focus_mode_hotkey", R"({"hotkey":"Ctrl+Up"})");
  EXPECT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.json, R"("Could not parse hotkey 'Ctrl+Up'")");
  // The text is parsed before anything is released, so an unreadable one costs neither the active
  // chord nor the saved setting.
  EXPECT_EQ(core.record<settings::State>().focus_mode.current_shortcut(), focus_mode::default_shortcut());
  EXPECT_FALSE(std::filesystem::exists(settingsFile()));

  // Added after install, so the default chord was grabbed normally and only the coming change is
  // refused.
  backend->taken.push_back({platform::Control, "KeyY"});
  auto taken = call(core, "set_focus_mode_hotkey", R"({"hotkey":"Ctrl+Y"})");
  EXPECT_FALSE(taken.ok);
  EXPECT_EQ(taken.json,
            R"x("Couldn't register Ctrl+Y — it may already be in use by another app (taken by another program)")x");
  // The old chord is gone, none is active, and the saved text is the old one.
  EXPECT_TRUE(backend->grabbed.empty());
  EXPECT_EQ(core.record<settings::State>().focus_mode.current_shortcut(), std::nullopt);
  // The refused text was not stored. No file had been written before it either, so the answer is
  // the default.
  EXPECT_EQ(call(core, "get_focus_mode_hotkey").json, R"("Command+Shift+T")");
}

}  // namespace
