#pragma once
// The focus-mode hotkey: read from the settings file, and changed live (unregister the old
// chord, register the new one, then save the text).
#include <QCoro/QCoroTask>

#include <string>

#include "features/settings/state.h"
#include "core/result.h"

namespace app {
struct Handle;
}

namespace settings {

// The saved text, "Command+Shift+T" when it is empty or the file cannot be loaded. Never fails.
std::string get_focus_mode_hotkey();

// Fails with "Could not parse hotkey '{}'" (nothing changes), with "Couldn't register {} — it may
// already be in use by another app ({})" (no focus hotkey is active then, the saved text stays),
// or with the save's own error (the new chord stays active).
QCoro::Task<core::Result<>> set_focus_mode_hotkey(app::Handle& handle, State& state, std::string hotkey);

}  // namespace settings
