// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/settings/app_settings.h"
#include "features/settings/focus_hotkey.h"
#include "features/settings/saved_settings.h"
#include "features/settings/system_access.h"
#include "features/settings/timers.h"

namespace settings {

void registerCommands(commands::Registry& r) {
  // The settings file: the whole record for the settings screen, and the two chaos-mode flags
  r.sync<&settings::get_saved_settings>("get_saved_settings", {});
  r.sync<&settings::get_smart_home_chaos_mode_setting>("get_smart_home_chaos_mode_setting", {});
  r.async<&settings::set_smart_home_chaos_mode_setting>("set_smart_home_chaos_mode_setting", {"enabled"});
  r.sync<&settings::get_scene_switch_chaos_mode_setting>("get_scene_switch_chaos_mode_setting", {});
  r.async<&settings::set_scene_switch_chaos_mode_setting>("set_scene_switch_chaos_mode_setting", {"enabled"});

  // Application settings file, timers file, start at login and opening links
  r.sync<&settings::get_app_settings>("get_app_settings", {});
  r.sync<&settings::save_app_settings>("save_app_settings", {"settings"});
  r.sync<&settings::load_timers>("load_timers", {});
  r.sync<&settings::save_timers>("save_timers", {"timers"});
  r.sync<&settings::set_launch_at_login>("set_launch_at_login", {"enabled"});
  r.sync<&settings::open_url>("open_url", {"url"});

  // Focus-mode hotkey
  r.sync<&settings::get_focus_mode_hotkey>("get_focus_mode_hotkey", {});
  r.async<&settings::set_focus_mode_hotkey>("set_focus_mode_hotkey", {"hotkey"});
}

}  // namespace settings
