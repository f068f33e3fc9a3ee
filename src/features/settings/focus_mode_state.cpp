/*
 * Keeps the registered chord behind a guard, so that setting, copying and comparing it can come
 * from different threads; while none is stored, is_focus_shortcut answers false for every chord.
 */
#include "features/settings/focus_mode_state.h"

namespace focus_mode_state {

void FocusModeState::set_shortcut(std::optional<Shortcut> shortcut) { *FOCUS_SHORTCUT.lock() = std::move(shortcut); }

std::optional<Shortcut> FocusModeState::current_shortcut() const { return FOCUS_SHORTCUT.snapshot(); }

bool FocusModeState::is_focus_shortcut(const Shortcut& shortcut) const {
  return FOCUS_SHORTCUT.with([&](const std::optional<Shortcut>& stored) { return stored && *stored == shortcut; });
}

}  // namespace focus_mode_state
