// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/redemptions/configs.h"
#include "features/redemptions/control.h"
#include "features/redemptions/direct_switch.h"
#include "features/redemptions/light_poll.h"
#include "features/redemptions/light_stack.h"
#include "features/redemptions/queue.h"
#include "features/redemptions/scene_poll.h"
#include "features/redemptions/tts_rewards.h"

namespace redemptions {

// Ties each command name to its handler, which is a template argument. The name is a separate
// string, so renaming a function does not rename the command its callers send, while editing the
// string does. Keys belong to parameters by position: a parameter added to a handler needs its key
// at the same place in the braces.
void registerCommands(commands::Registry& r) {
  // Channel-point redemptions: reward configurations, the scene-switch queue and its master scene,
  // the light-scene stack, and the polling rounds of both
  r.async<&redemptions::get_scene_switch_configs>("get_scene_switch_configs", {});
  r.async<&redemptions::register_scene_switch_reward>("register_scene_switch_reward", {"config"});
  r.async<&redemptions::get_smart_home_configs>("get_smart_home_configs", {});
  // The whole configuration travels under one key. An array of five values also reads as a
  // SmartHomeConfig: duration_seconds and return_scene_id are then absent, which makes the light
  // change permanent.
  r.async<&redemptions::register_smart_home_reward>("register_smart_home_reward", {"config"});
  // The lists in the answer are copied one after the other, so an entry that moves between them
  // meanwhile can appear twice or not at all.
  r.async<&redemptions::get_scene_switch_queue_status>("get_scene_switch_queue_status", {});
  r.async<&redemptions::set_master_obs_scene>("set_master_obs_scene", {"sceneName"});
  // Has no key for the viewer's name, unlike process_smart_home_redemption, which expects userName
  // third.
  r.async<&redemptions::process_scene_switch_redemption>("process_scene_switch_redemption",
                                                         {"redemptionId", "rewardId", "userInput"});
  r.async<&redemptions::approve_scene_switch>("approve_scene_switch", {"queueId"});
  r.async<&redemptions::reject_scene_switch>("reject_scene_switch", {"queueId"});
  r.async<&redemptions::skip_scene_switch>("skip_scene_switch", {});
  r.async<&redemptions::clear_scene_switch_queue>("clear_scene_switch_queue", {});
  r.async<&redemptions::poll_scene_switch_redemptions>("poll_scene_switch_redemptions", {});
  r.async<&redemptions::process_smart_home_redemption>("process_smart_home_redemption",
                                                       {"redemptionId", "rewardId", "userName", "userInput"});
  r.async<&redemptions::get_smart_home_queue_status>("get_smart_home_queue_status", {});
  // The group given here cannot be read back through get_smart_home_queue_status, whose answer
  // carries only the master's scene.
  r.async<&redemptions::set_master_hue_scene>("set_master_hue_scene", {"sceneId", "groupId"});
  r.async<&redemptions::clear_smart_home_queue>("clear_smart_home_queue", {});
  r.async<&redemptions::poll_smart_home_redemptions>("poll_smart_home_redemptions", {});

  // EventSub and the background polling loop
  r.async<&redemptions::start_eventsub>("start_eventsub", {});
  r.async<&redemptions::is_eventsub_connected>("is_eventsub_connected", {});
  r.async<&redemptions::start_background_redemption_polling>("start_background_redemption_polling", {});
  r.async<&redemptions::stop_background_redemption_polling>("stop_background_redemption_polling", {});
  r.sync<&redemptions::is_background_polling_active>("is_background_polling_active", {});

  // Text-to-speech: reward configurations, their polling round, the queue, speech, settings,
  // statistics and history
  r.async<&redemptions::register_tts_reward>("register_tts_reward", {"config"});
  r.async<&redemptions::get_tts_reward_configs>("get_tts_reward_configs", {});
  r.async<&redemptions::delete_tts_reward_config>("delete_tts_reward_config", {"rewardId"});
  // Fulfils only for rewards with auto_fulfill set, whereas light-scene redemptions are fulfilled
  // whatever that flag says.
  r.async<&redemptions::poll_tts_redemptions>("poll_tts_redemptions", {});
}

}  // namespace redemptions
