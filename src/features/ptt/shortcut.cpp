/*
 * Binds push-to-talk to either a key chord or a mouse button and reports both as the same two page
 * events. A registration first clears what was there, then tries the text as a mouse button and
 * after that as a chord. A chord's presses arrive at onChord(), while a mouse button is handed to
 * the listener in mouse_hook. A mouse registration leaves PTT_SHORTCUT empty.
 */
#include "features/ptt/shortcut.h"

#include <utility>

#include <fmt/format.h>

#include "shell/handle.h"
#include "features/ptt/mouse_hook.h"
#include "core/logging.h"
#include "shell/global_shortcuts.h"

namespace ptt {
namespace {

auto log() { return core::log("ptt"); }

// The chord's own handler, on the main thread. A held key repeats; only its first press counts.
void onChord(const app::Handle& handle, State& state, shell::ShortcutState chord) {
  if (chord == shell::ShortcutState::Pressed) {
    if (state.PTT_PRESSED) return;
    state.PTT_PRESSED = true;
    log()->info("🎤 PTT shortcut pressed (global)");
    handle.emit("ptt-pressed");
  } else {
    if (!state.PTT_PRESSED) return;
    state.PTT_PRESSED = false;
    log()->info("🎤 PTT shortcut released (global)");
    handle.emit("ptt-released");
  }
}

}  // namespace

core::Result<> unregister_ptt_shortcut_internal(app::Handle& handle, State& state) {
  if (state.mouse->MOUSE_LISTENER_ACTIVE) {
    log()->info("🖱️ Stopping mouse PTT listener");
    mouse_hook::stop_mouse_listener(*state.mouse);
  }
  auto slot = state.PTT_SHORTCUT.lock();
  // The slot is emptied before the removal is tried, so a chord whose removal fails is not tried
  // again by the next registration.
  auto shortcut = std::exchange(*slot, std::nullopt);
  if (!shortcut) return {};
  log()->info("🎤 Unregistering PTT shortcut: {}", shortcut->describe());
  core::Result<> gone = handle.shortcuts ? handle.shortcuts->unregisterShortcut(*shortcut)
                                         : core::fail("global shortcuts are not available");
  if (!gone) return core::fail(fmt::format("Failed to unregister PTT shortcut: {}", gone.error().text));
  state.PTT_PRESSED = false;
  return {};
}

core::Result<> register_ptt_shortcut(app::Handle& handle, State& state, std::string hotkey) {
  log()->info("🎤 Registering PTT shortcut: {}", hotkey);
  if (auto gone = unregister_ptt_shortcut_internal(handle, state); !gone) return gone;

  // "Mouse4" gives 4 and starts the listener; a chord gives nothing here and goes on below. The
  // listener opens its watch later on its own thread, so a failure there is logged, not returned.
  if (auto button = mouse_hook::parse_mouse_button(hotkey)) {
    log()->info("🖱️ Detected mouse button hotkey: Mouse{}", *button);
    mouse_hook::start_mouse_listener(*state.mouse, *button, handle);
    return {};
  }

  auto shortcut = parse_hotkey_to_shortcut(hotkey);
  if (!shortcut) return core::fail(fmt::format("Failed to parse hotkey: {}", hotkey));
  log()->info("🎤 Parsed keyboard shortcut: {}", shortcut->describe());
  if (!handle.shortcuts) return core::fail("Failed to register PTT shortcut: global shortcuts are not available");
  // The handler keeps a pointer to the handle and a reference to the state, so both must outlive
  // the registration.
  const app::Handle* owner = &handle;
  auto registered = handle.shortcuts->registerShortcut(
      *shortcut,
      [owner, &state](const shell::Shortcut&, shell::ShortcutState chord) { onChord(*owner, state, chord); });
  // The slot is filled after this check, so a refused chord leaves it empty and the next call has
  // nothing to remove.
  if (!registered) return core::fail(fmt::format("Failed to register PTT shortcut: {}", registered.error().text));
  *state.PTT_SHORTCUT.lock() = *shortcut;
  log()->info("✅ PTT shortcut registered successfully");
  return {};
}

core::Result<> unregister_ptt_shortcut(app::Handle& handle, State& state) {
  return unregister_ptt_shortcut_internal(handle, state);
}

bool is_ptt_registered(State& state) { return state.PTT_SHORTCUT.snapshot().has_value(); }

}  // namespace ptt
