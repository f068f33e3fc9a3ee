#pragma once
// What the back end remembers about focus mode: the hotkey it registered and the main window's
// state when focus mode last opened.
#include <atomic>
#include <optional>

#include "core/guarded.h"
#include "platform/global_shortcuts.h"

namespace focus_mode_state {

using Shortcut = platform::Shortcut;

struct FocusModeState {
  // The back end's view of whether focus mode is open (the page keeps its own).
  std::atomic<bool> FOCUS_MODE_ACTIVE{false};
  // Whether the main window was minimized, and had the keyboard focus, when focus mode last opened.
  std::atomic<bool> WAS_MINIMIZED{false};
  std::atomic<bool> WAS_FOCUSED{true};

  // The focus-mode hotkey currently registered with the global-shortcut extension.
  void set_shortcut(std::optional<Shortcut> shortcut);
  std::optional<Shortcut> current_shortcut() const;
  bool is_focus_shortcut(const Shortcut& shortcut) const;

 private:
  mutable core::Guarded<std::optional<Shortcut>> FOCUS_SHORTCUT;
};

}  // namespace focus_mode_state
