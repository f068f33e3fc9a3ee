// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/twitch_chat/state.h"
#include "peers/obs/state.h"

#include "features/automations/hotkeys.h"
#include "features/automations/reward_mappings.h"
#include "features/automations/runner.h"
#include "features/automations/store.h"
#include "features/whisper/state.h"

namespace automations {

void registerCommands(commands::Registry& r) {
  // Automations and event hooks: their files, read and written off the event loop, the runner and
  // the hooks' test
  r.async<&automations::get_automations>("get_automations", {});
  r.async<&automations::save_automation>("save_automation", {"automation"});
  r.async<&automations::delete_automation>("delete_automation", {"automationId"});
  r.async<&automations::toggle_automation>("toggle_automation", {"automationId", "enabled"});
  r.async<&automations::run_automation>("run_automation", {"automationId"});
  r.sync<&automations::register_automation_shortcut>("register_automation_shortcut", {"automationId", "hotkey"});
  r.sync<&automations::unregister_automation_shortcut>("unregister_automation_shortcut", {"automationId"});
  r.async<&automations::sync_automation_shortcuts>("sync_automation_shortcuts", {});
  r.async<&automations::save_automation_reward_mapping>("save_automation_reward_mapping", {"rewardId", "automationId"});
}

}  // namespace automations
