/*
 * Gives log lines an action's name from a table indexed by the enumerator's number.
 */
#include "features/automations/records.h"

namespace automations {

std::string_view log_name(StepActionType action) {
  // Must keep StepActionType's order and length: SendChat is 10 and picks the eleventh entry.
  static constexpr std::array<std::string_view, 12> names = {
      "SwitchScene",      "ToggleSource",  "ToggleFilter", "ToggleRecording",    "ToggleDivede", "ToggleMute",
      "SaveReplayBuffer", "SetLightColor", "ToggleLight",  "SetLightBrightness", "SendChat",     "Wait"};
  return names[static_cast<std::size_t>(action)];
}

}  // namespace automations
