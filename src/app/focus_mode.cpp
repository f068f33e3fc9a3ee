/*
 * Toggles Focus Mode from a global hotkey, resets it when the page reports its overlay closed, and
 * passes the dictation hotkey's press and release to the speech module. install sets this up: it
 * creates the shortcut service, registers the hotkey and subscribes to the close event. Opening
 * saves whether the window was minimized or focused, and both ways of closing read that back from
 * the shared settings state.
 */
#include "app/focus_mode.h"

#include <QTimer>

#include "app/state.h"
#include "shell/handle.h"
#include "features/ptt/hotkey.h"
#include "features/whisper/dictation.h"
#include "features/whisper/state.h"
#include "core/logging.h"

namespace focus_mode {
namespace {
auto log() { return core::log("focus_mode"); }
const char* yesNo(bool b) { return b ? "true" : "false"; }
focus_mode_state::FocusModeState& focusMode(app::Handle& handle) { return handle.state->settings.focus_mode; }
}  // namespace

shell::Shortcut default_shortcut() { return shell::Shortcut{platform::Super | platform::Shift, "KeyT"}; }

void on_global_shortcut(app::Handle& handle, const MainWindowLookup& lookup, const shell::Shortcut& shortcut,
                        shell::ShortcutState state) {
  // The release of the focus hotkey ends here too, so a press and its release toggle once and
  // neither reaches the dictation check.
  if (focusMode(handle).is_focus_shortcut(shortcut)) {
    if (state == shell::ShortcutState::Pressed) toggle(handle, lookup);
    return;
  }
  auto& speech = *handle.state->whisper;
  if (whisper::is_dictation_shortcut(speech, shortcut)) {
    if (state == shell::ShortcutState::Pressed) whisper::handle_dictation_pressed(speech, handle);
    else whisper::handle_dictation_released(speech, handle);
    return;
  }
  // Push-to-talk and automation hotkeys have handlers of their own.
}

// If the window was minimized at the first press, WAS_MINIMIZED becomes true and the second press
// minimizes it again. Without a window the call returns before FOCUS_MODE_ACTIVE changes or the
// page is told.
void toggle(app::Handle& handle, const MainWindowLookup& lookup) {
  log()->info("🎯 Focus Mode shortcut pressed!");
  auto& focus = focusMode(handle);
  handle.state->whisper->DICTATION_SESSION_ACTIVE = false;
  auto main = lookup ? lookup() : nullptr;
  if (!main) return;

  if (focus.FOCUS_MODE_ACTIVE) {
    log()->info("📱 Closing Focus Mode, restoring window state");
    handle.emit("focus-mode-toggle");
    if (focus.WAS_MINIMIZED) {
      log()->info("📱 Restoring minimized state");
      main->minimize();
    } else if (!focus.WAS_FOCUSED) {
      // Left where it is: sending it behind other windows would steal focus from what the
      // streamer is using now.
      log()->info("📱 Window wasn't in focus, moving to back");
    }
    focus.FOCUS_MODE_ACTIVE = false;
    return;
  }

  log()->info("📱 Opening Focus Mode, saving window state");
  // Read before the emit and the timer, since show, unminimize and focus would change both
  // answers.
  const bool minimized = main->isMinimized();
  const bool focused = main->hasFocus();
  focus.WAS_MINIMIZED = minimized;
  focus.WAS_FOCUSED = focused;
  log()->info("📱 Saved state - minimized: {}, focused: {}", yesNo(minimized), yesNo(focused));
  handle.emit("focus-mode-toggle");
  focus.FOCUS_MODE_ACTIVE = true;
  // The page gets 50 ms to open its overlay before the window comes forward; a timer rather than
  // a sleep, so the main thread keeps serving the page meanwhile.
  QTimer::singleShot(50, [lookup] {
    // Looked up again because the window may have gone during the wait; lookup itself can't be
    // empty, as it has just returned a window.
    if (auto w = lookup()) {
      w->show();
      w->unminimize();
      w->focus();
    }
  });
}

// The news comes from the page, so no toggle event is sent back. The flag is cleared before the
// window lookup and so is reset even without a window.
void on_ui_closed(app::Handle& handle, const MainWindowLookup& lookup) {
  log()->info("📱 Focus mode UI closed, resetting state");
  auto& focus = focusMode(handle);
  focus.FOCUS_MODE_ACTIVE = false;
  auto main = lookup ? lookup() : nullptr;
  if (!main) return;
  if (focus.WAS_MINIMIZED) {
    log()->info("📱 Restoring minimized state after UI close");
    main->minimize();
  }
}

// An unparsable hotkey or a refused registration is only logged; failing to create the service is
// the one error returned.
core::Result<std::unique_ptr<shell::GlobalShortcuts>> install(app::Handle& handle, const std::string& hotkeyText,
                                                              MainWindowLookup lookup,
                                                              shell::GlobalShortcuts::BackendFactory factory) {
  auto app = core::log("app");
  app->info("🎯 Loading Focus Mode hotkey from settings: {}", hotkeyText);
  auto shortcut = ptt::parse_hotkey_to_shortcut(hotkeyText);
  if (!shortcut) {
    app->warn("Failed to parse focus mode hotkey '{}', using default", hotkeyText);
    shortcut = default_shortcut();
  }

  auto* h = &handle;
  auto made = shell::GlobalShortcuts::create(
      [h, lookup](const shell::Shortcut& s, shell::ShortcutState state) { on_global_shortcut(*h, lookup, s, state); },
      std::move(factory));
  if (!made) return core::fail(made.error());
  // A bare pointer into the object returned below, so the caller must keep that object alive as
  // long as handle.shortcuts is used.
  handle.shortcuts = made->get();

  if (auto registered = (*made)->registerShortcut(*shortcut); registered) {
    // Stored only once registration has succeeded, so a refused hotkey is not recorded as the
    // focus shortcut.
    focusMode(handle).set_shortcut(*shortcut);
    app->info("✅ Global shortcut {} registered for Focus Mode", hotkeyText);
  } else {
    app->warn("⚠️  Could not register Focus Mode hotkey {}: {} — continuing without it", hotkeyText,
              registered.error());
  }

  if (handle.events)
    handle.events->listen("focus-mode-ui-closed", [h, lookup](const core::json::Json&) { on_ui_closed(*h, lookup); });
  return made;
}

}  // namespace focus_mode
