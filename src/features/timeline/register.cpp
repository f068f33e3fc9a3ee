// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/timeline/commands.h"

namespace timeline {

void registerCommands(commands::Registry& r) {
  // Run-of-show timeline: the plan's sections, theme and switches, and its clock
  r.async<&timeline::command::timeline_add_section>("timeline_add_section",
                                                    {"key", "subkey", "startMinutes", "durationMinutes", "color"});
  r.async<&timeline::command::timeline_update_section>("timeline_update_section", {"section"});
  r.async<&timeline::command::timeline_remove_section>("timeline_remove_section", {"sectionId"});
  r.async<&timeline::command::timeline_update_config>("timeline_update_config", {"config"});
  r.async<&timeline::command::timeline_set_theme>("timeline_set_theme", {"theme"});
  r.async<&timeline::command::timeline_init>("timeline_init", {});
  r.sync<&timeline::command::timeline_get_state>("timeline_get_state", {});
  r.async<&timeline::command::timeline_start>("timeline_start", {});
  r.async<&timeline::command::timeline_pause>("timeline_pause", {});
  r.async<&timeline::command::timeline_reset>("timeline_reset", {});
  r.async<&timeline::command::timeline_jump_to>("timeline_jump_to", {"seconds"});
}

}  // namespace timeline
