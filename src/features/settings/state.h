#pragma once
// The settings module's state record: what it keeps beside the settings file, none of it saved.
#include "features/settings/focus_mode_state.h"

namespace settings {

struct State {
  focus_mode_state::FocusModeState focus_mode;
};

}  // namespace settings
