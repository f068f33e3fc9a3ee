#pragma once
// The automations module's state record: the hotkey chords registered for automations, by
// automation id. Nothing in it is saved; the automations file is read afresh by every use.
#include <map>
#include <string>

#include "features/ptt/hotkey.h"
#include "core/guarded.h"

namespace automations {

struct State {
  core::Guarded<std::map<std::string, ptt::Shortcut>> AUTOMATION_SHORTCUTS;
};

}  // namespace automations
