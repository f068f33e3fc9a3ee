// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/database/database.h"

namespace database {

void registerCommands(commands::Registry& r) {
  // Action history and saved voice commands
  r.async<&database::get_action_history>("get_action_history", {"limit"});
  r.async<&database::save_voice_command>("save_voice_command", {"command"});
}

}  // namespace database
