/*
 * Gives the hook types their names for log lines.
 */
#include "features/event_hooks/records.h"

namespace event_hooks {

std::string_view log_name(EventType type) { return core::json::variantName(type); }

std::string_view log_name(ActionType action) {
  static constexpr std::array<std::string_view, 6> names = {"ToggleFilter", "ToggleSource", "SwitchScene",
                                                            "PlaySound",    "SendChat",     "RunAutomation"};
  // The value is the index, so the table must follow the enumerators' order.
  return names[static_cast<std::size_t>(action)];
}

}  // namespace event_hooks
