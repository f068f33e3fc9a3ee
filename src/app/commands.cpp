// The registry of every command the page can call: name, argument keys in parameter order, kind.
#include "app/registry.h"
#include "commands/app_info.h"
#include "commands/database.h"

namespace app {

void registerCommands(Registry& r) {
  // Application shell and settings
  r.sync<&app_info::get_app_version>("get_app_version", {});
  r.sync<&app_info::greet>("greet", {"name"});
  r.async<&database::get_action_history>("get_action_history", {"limit"});
  r.async<&database::save_voice_command>("save_voice_command", {"command"});
}

}  // namespace app
