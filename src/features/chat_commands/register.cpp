// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/chat_commands/store.h"

namespace chat_commands {

void registerCommands(commands::Registry& r) {
  // Custom chat commands
  r.async<&chat_commands::get_chat_commands>("get_chat_commands", {});
  r.async<&chat_commands::add_chat_command>(
      "add_chat_command", {"trigger", "response", "description", "cooldownSeconds", "userCooldownSeconds"});
  r.async<&chat_commands::update_chat_command>(
      "update_chat_command",
      {"id", "trigger", "response", "description", "cooldownSeconds", "userCooldownSeconds", "enabled"});
  r.async<&chat_commands::delete_chat_command>("delete_chat_command", {"id"});
}

}  // namespace chat_commands
