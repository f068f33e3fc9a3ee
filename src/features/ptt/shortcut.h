#pragma once
// The push-to-talk slot: one key chord or one mouse button for the whole process, the last
// registration winning. While it is held the page ducks the audio source and opens the
// microphone; the back end only reports "ptt-pressed" and "ptt-released" (payload null).
#include <string>

#include "features/ptt/state.h"
#include "core/result.h"

namespace app {
struct Handle;
}

namespace ptt {

// A key chord text ("Control+Shift+Space") or a mouse button ("Mouse3" to "Mouse5"). Removes the
// previous registration first; fails with "Failed to parse hotkey: {}" or "Failed to register PTT
// shortcut: {}" (nothing is registered then), or with the removal's error.
core::Result<> register_ptt_shortcut(app::Handle& handle, State& state, std::string hotkey);
core::Result<> unregister_ptt_shortcut(app::Handle& handle, State& state);
bool is_ptt_registered(State& state);

// Stops a mouse listener and releases the chord; fails with "Failed to unregister PTT shortcut:
// {}", the chord then counting as released all the same.
core::Result<> unregister_ptt_shortcut_internal(app::Handle& handle, State& state);

}  // namespace ptt
