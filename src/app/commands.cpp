// The registry of every command the page can call: name, argument keys in parameter order, kind.
#include "app/registry.h"
#include "commands/app_info.h"
#include "commands/database.h"
#include "commands/settings/app_settings.h"
#include "commands/settings/system_access.h"
#include "commands/settings/timers.h"
#include "commands/settings.h"
#include "commands/storage.h"
#include "commands/twitch/polls.h"
#include "commands/twitch/rewards.h"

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

  // Settings file and home data folder
  r.sync<&settings::get_saved_settings>("get_saved_settings", {});
  r.sync<&settings::get_smart_home_chaos_mode_setting>("get_smart_home_chaos_mode_setting", {});
  r.sync<&settings::set_smart_home_chaos_mode_setting>("set_smart_home_chaos_mode_setting", {"enabled"});
  r.sync<&settings::get_scene_switch_chaos_mode_setting>("get_scene_switch_chaos_mode_setting", {});
  r.sync<&settings::set_scene_switch_chaos_mode_setting>("set_scene_switch_chaos_mode_setting", {"enabled"});
  r.sync<&storage::get_saved_obs_config>("get_saved_obs_config", {});

  // Custom rewards, redemptions, polls and predictions
  r.async<&twitch::get_custom_rewards>("get_custom_rewards", {});
  r.async<&twitch::create_custom_reward>("create_custom_reward", {"request"});
  r.async<&twitch::update_custom_reward>("update_custom_reward", {"request"});
  r.async<&twitch::delete_custom_reward>("delete_custom_reward", {"rewardId"});
  r.async<&twitch::get_redemptions>("get_redemptions", {});
  r.async<&twitch::update_redemption_status>("update_redemption_status", {"rewardId", "redemptionId", "status"});
  r.async<&twitch::get_polls>("get_polls", {});
  r.async<&twitch::create_poll>("create_poll", {"request"});
  r.async<&twitch::end_poll>("end_poll", {"pollId", "showResults"});
  r.async<&twitch::get_predictions>("get_predictions", {});
  r.async<&twitch::create_prediction>("create_prediction", {"request"});
  r.async<&twitch::resolve_prediction>("resolve_prediction", {"predictionId", "status", "winningOutcomeId"});
}

}  // namespace app
