// The commands of the files beside the modules: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/app_info.h"
#include "features/database.h"
#include "peers/native_speech/native_speech.h"
#include "peers/settings.h"
#include "peers/storage.h"

namespace commands {

void registerGeneral(Registry& r) {
  // Application shell and settings
  r.sync<&app_info::get_app_version>("get_app_version", {});
  r.sync<&app_info::get_platform>("get_platform", {});
  r.sync<&app_info::greet>("greet", {"name"});
  r.sync<&app_info::get_set_aside_files>("get_set_aside_files", {});
  r.async<&database::get_action_history>("get_action_history", {"limit"});
  r.async<&database::save_voice_command>("save_voice_command", {"command"});

  // Settings file and home data folder
  r.sync<&settings::get_saved_settings>("get_saved_settings", {});
  r.sync<&settings::get_smart_home_chaos_mode_setting>("get_smart_home_chaos_mode_setting", {});
  r.async<&settings::set_smart_home_chaos_mode_setting>("set_smart_home_chaos_mode_setting", {"enabled"});
  r.sync<&settings::get_scene_switch_chaos_mode_setting>("get_scene_switch_chaos_mode_setting", {});
  r.async<&settings::set_scene_switch_chaos_mode_setting>("set_scene_switch_chaos_mode_setting", {"enabled"});
  r.async<&storage::get_saved_obs_config>("get_saved_obs_config", {});

  // The speech helper: the system's own recogniser
  r.async<&native_speech::native_speech_init>("native_speech_init", {});
  r.sync<&native_speech::native_speech_start>("native_speech_start", {});
  r.sync<&native_speech::native_speech_stop>("native_speech_stop", {});
  r.sync<&native_speech::native_speech_status>("native_speech_status", {});
}

}  // namespace commands
