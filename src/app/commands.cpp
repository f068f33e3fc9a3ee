// The registry of every command the page can call: name, argument keys in parameter order, kind.
#include "app/registry.h"
#include "commands/app_info.h"
#include "commands/database.h"
#include "commands/settings/app_settings.h"
#include "commands/settings/system_access.h"
#include "commands/settings/timers.h"

namespace app {

void registerCommands(Registry& r) {
  // Application shell and settings
  r.sync<&app_info::get_app_version>("get_app_version", {});
  r.sync<&app_info::greet>("greet", {"name"});
  r.async<&database::get_action_history>("get_action_history", {"limit"});
  r.async<&database::save_voice_command>("save_voice_command", {"command"});

  // Application settings file, timers file, start at login and opening links
  r.sync<&settings::get_app_settings>("get_app_settings", {});
  r.sync<&settings::save_app_settings>("save_app_settings", {"settings"});
  r.sync<&settings::load_timers>("load_timers", {});
  r.sync<&settings::save_timers>("save_timers", {"timers"});
  r.sync<&settings::set_launch_at_login>("set_launch_at_login", {"enabled"});
  r.sync<&settings::open_url>("open_url", {"url"});
}

}  // namespace app
