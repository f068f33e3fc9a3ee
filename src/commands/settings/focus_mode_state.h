#pragma once
// What the back end remembers about focus mode: the hotkey it registered and the main window's
// state when focus mode last opened.
#include <atomic>
#include <mutex>
#include <optional>

#include "platform/global_shortcuts.h"

namespace focus_mode_state {

using Shortcut = platform::Shortcut;

// The back end's view of whether focus mode is open (the page keeps its own).
extern std::atomic<bool> FOCUS_MODE_ACTIVE;
// Whether the main window was minimized, and had the keyboard focus, when focus mode last opened.
extern std::atomic<bool> WAS_MINIMIZED;
extern std::atomic<bool> WAS_FOCUSED;

// The focus-mode hotkey currently registered with the global-shortcut extension.
void set_shortcut(std::optional<Shortcut> shortcut);
std::optional<Shortcut> current_shortcut();
bool is_focus_shortcut(const Shortcut& shortcut);

}  // namespace focus_mode_state
