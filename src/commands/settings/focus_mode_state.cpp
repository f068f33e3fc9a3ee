/*
 * Holds three independent atomic flags and one guarded optional shortcut, which the functions
 * below replace, copy or compare in place.
 */
#include "commands/settings/focus_mode_state.h"

#include "core/guarded.h"

namespace focus_mode_state {

std::atomic<bool> FOCUS_MODE_ACTIVE{false};
std::atomic<bool> WAS_MINIMIZED{false};
std::atomic<bool> WAS_FOCUSED{true};

namespace {
core::Guarded<std::optional<Shortcut>>& FOCUS_SHORTCUT() {
  static core::Guarded<std::optional<Shortcut>> slot;
  return slot;
}
}  // namespace

void set_shortcut(std::optional<Shortcut> shortcut) { *FOCUS_SHORTCUT().lock() = std::move(shortcut); }

std::optional<Shortcut> current_shortcut() { return FOCUS_SHORTCUT().snapshot(); }

bool is_focus_shortcut(const Shortcut& shortcut) {
  // An empty slot matches no shortcut, so the answer is false until a hotkey has been stored.
  return FOCUS_SHORTCUT().with([&](const std::optional<Shortcut>& stored) { return stored && *stored == shortcut; });
}

}  // namespace focus_mode_state
