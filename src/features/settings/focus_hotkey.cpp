/*
 * Reads the focus-mode hotkey and swaps it while the program runs. A change parses the text,
 * unregisters the old chord, registers the new one, notes it in the module's state and saves the
 * text last. The state is cleared before the new registration is tried, so a refused chord is
 * never recorded as active.
 */
#include "features/settings/focus_hotkey.h"

#include <fmt/format.h>

#include "features/settings/state.h"
#include "shell/handle.h"
#include "features/ptt/hotkey.h"
#include "features/settings/saved_settings.h"
#include "core/logging.h"
#include "shell/global_shortcuts.h"

namespace settings {

std::string get_focus_mode_hotkey() {
  // The hotkey is no secret: the file alone answers, without waiting for the credential store.
  auto loaded = get_saved_settings();
  // A file that cannot be loaded and an empty saved text both end in the default.
  std::string text = loaded ? loaded->focus_mode_hotkey : std::string();
  return text.empty() ? default_focus_mode_hotkey() : text;
}

QCoro::Task<core::Result<>> set_focus_mode_hotkey(app::Handle& handle, State& state, std::string hotkey) {
  // Parsed before anything is touched, so a mistyped hotkey leaves the old chord registered.
  auto shortcut = ptt::parse_hotkey_to_shortcut(hotkey);
  if (!shortcut) co_return core::fail(fmt::format("Could not parse hotkey '{}'", hotkey));
  auto* shortcuts = handle.shortcuts;
  if (!shortcuts)
    co_return core::fail(fmt::format("Couldn't register {} — it may already be in use by another app ({})", hotkey,
                                     "global shortcuts are not available"));

  auto& focus = state.focus_mode;
  // The old chord goes first, so that setting the same hotkey again is not a second registration
  // on top of the first.
  if (auto old = focus.current_shortcut()) {
    if (auto gone = shortcuts->unregisterShortcut(*old); !gone)
      core::log("focus_mode")->warn("[FocusMode] Failed to unregister old hotkey: {}", gone.error());
    // Cleared even when unregistering failed: from here is_focus_shortcut matches nothing until
    // the new chord is stored.
    focus.set_shortcut(std::nullopt);
  }
  if (auto registered = shortcuts->registerShortcut(*shortcut); !registered)
    co_return core::fail(
        fmt::format("Couldn't register {} — it may already be in use by another app ({})", hotkey, registered.error()));
  focus.set_shortcut(*shortcut);

  // The chord is already live, and a failed save returns its error without undoing the
  // registration.
  auto saving = save_focus_mode_hotkey(hotkey);
  if (auto saved = co_await std::move(saving); !saved) co_return saved;
  core::log("focus_mode")->info("[FocusMode] Hotkey changed and re-registered live: {}", hotkey);
  co_return core::Result<>{};
}

}  // namespace settings
