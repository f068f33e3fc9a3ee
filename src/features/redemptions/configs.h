#pragma once
// Scene-switch and light-scene reward configurations: their caches, which mirror the
// `scene_switch_configs` and `smart_home_configs` lists of the settings file, and the commands
// that list and register them.
//
// A cache is filled from the settings file by the first user that finds it empty, and is not read
// again while it holds configurations. Every change writes the whole list back to the file while
// the cache's lock is held, so two changes never lose each other's configuration.
#include <QCoro/QCoroTask>

#include <string>
#include <string_view>
#include <vector>

#include "features/redemptions/records.h"
#include "features/redemptions/state.h"
#include "peers/settings.h"
#include "core/result.h"

namespace redemptions {

// ---- the settings file's records, field by field ---------------------------------------------

settings::SceneSwitchConfigPersisted config_to_persisted(const SceneSwitchConfig& config);
SceneSwitchConfig persisted_to_config(const settings::SceneSwitchConfigPersisted& persisted);
settings::SmartHomeConfigPersisted smart_home_config_to_persisted(const SmartHomeConfig& config);
SmartHomeConfig persisted_to_smart_home_config(const settings::SmartHomeConfigPersisted& persisted);

// ---- for the users of the caches; each holds the cache's lock while it calls these ----------

// Fills an empty cache from the settings file (a file that cannot be read counts as holding
// none). When the file held configurations and `loading` is not empty, logs it (a format text
// with one "{}") with their count.
QCoro::Task<> fill_scene_switch_configs(std::vector<SceneSwitchConfig>& cache, std::string loading = {});
QCoro::Task<> fill_smart_home_configs(std::vector<SmartHomeConfig>& cache, std::string loading = {});

// Writes the whole list to the settings file in its order; the error text of the write.
QCoro::Task<core::Result<>> store_scene_switch_configs(const std::vector<SceneSwitchConfig>& configs);
QCoro::Task<core::Result<>> store_smart_home_configs(const std::vector<SmartHomeConfig>& configs);

// The reward ids the scene-switch poll asks for, in cache order, logging each one it monitors.
std::vector<std::string> scene_switch_reward_ids(const std::vector<SceneSwitchConfig>& configs);

// The configuration of a reward: the first whose `reward_id` is byte for byte the one given.
template <class Config>
const Config* find_reward_config(const std::vector<Config>& configs, std::string_view reward_id) {
  for (const auto& config : configs)
    if (config.reward_id == reward_id) return &config;
  return nullptr;
}

// Drops every configuration of the reward from the cache and writes the rest to the settings
// file, as one step; the error text of the write (the cache keeps the removal).
QCoro::Task<core::Result<>> remove_scene_switch_config(RedemptionsState& state, std::string reward_id);
QCoro::Task<core::Result<>> remove_smart_home_config(RedemptionsState& state, std::string reward_id);

// ---- commands --------------------------------------------------------------------------------

QCoro::Task<std::vector<SceneSwitchConfig>> get_scene_switch_configs(RedemptionsState& state);
// Replaces the configuration of the same reward (the new one goes to the end) or adds it, and
// saves the list. True also when the save failed: the cache keeps the new list until exit. An
// error when the stored list could not be read, since a save would then replace it.
QCoro::Task<core::Result<bool>> register_scene_switch_reward(SceneSwitchConfig config, RedemptionsState& state);

QCoro::Task<std::vector<SmartHomeConfig>> get_smart_home_configs(RedemptionsState& state);
QCoro::Task<core::Result<bool>> register_smart_home_reward(SmartHomeConfig config, RedemptionsState& state);

}  // namespace redemptions
