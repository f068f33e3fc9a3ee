/*
 * Keeps two kinds of reward configuration in memory and in the settings file through one set of
 * coroutine templates. Kind<Config> supplies what differs: the cache, the file calls, the
 * conversions and the log texts. Listing and registering take the cache's lock, fill the cache if
 * it is empty and hold the lock until they finish; a change then goes to the file as a whole list.
 * The exported functions pick the kind and pass their arguments on. The exported fill and store
 * functions take no lock themselves, so their callers must already hold it.
 */
#include "features/redemptions/configs.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "features/redemptions/log_values.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

// What tells the two kinds of configuration apart.
template <class Config>
struct Kind;

// The templates below use these same member names for either kind, so a member added here for them
// is needed in the other specialization too.
template <>
struct Kind<SceneSwitchConfig> {
  using Persisted = settings::SceneSwitchConfigPersisted;
  // This text and the next are formatted through fmt::runtime, which skips the compile-time check.
  // Each must keep exactly one "{}", since a wrong placeholder would show up only when the message
  // is made.
  static constexpr std::string_view loading = "Loading {} scene switch configs from disk";
  static constexpr std::string_view saveFailed = "Failed to save scene switch configs: {}";
  // Returns the guarded cache, not the list in it: callers get at the vector through lock().
  static auto& cache(RedemptionsState& state) { return state.SCENE_SWITCH_CONFIGS; }
  static core::Result<std::vector<Persisted>> load() { return settings::load_scene_switch_configs(); }
  static QCoro::Task<core::Result<>> save(std::vector<Persisted> list) {
    return settings::save_scene_switch_configs(std::move(list));
  }
  static SceneSwitchConfig fromFile(const Persisted& p) { return persisted_to_config(p); }
  static Persisted toFile(const SceneSwitchConfig& c) { return config_to_persisted(c); }
  static void logRegistering(const SceneSwitchConfig& c) {
    logger()->info("Registering scene switch reward: {} -> {}", c.reward_title, optionalText(c.target_scene));
  }
};

template <>
struct Kind<SmartHomeConfig> {
  using Persisted = settings::SmartHomeConfigPersisted;
  static constexpr std::string_view loading = "Loading {} smart home configs from disk";
  static constexpr std::string_view saveFailed = "Failed to save smart home configs: {}";
  static auto& cache(RedemptionsState& state) { return state.SMART_HOME_CONFIGS; }
  static core::Result<std::vector<Persisted>> load() { return settings::load_smart_home_configs(); }
  static QCoro::Task<core::Result<>> save(std::vector<Persisted> list) {
    return settings::save_smart_home_configs(std::move(list));
  }
  static SmartHomeConfig fromFile(const Persisted& p) { return persisted_to_smart_home_config(p); }
  static Persisted toFile(const SmartHomeConfig& c) { return smart_home_config_to_persisted(c); }
  static void logRegistering(const SmartHomeConfig& c) {
    logger()->info("Registering smart home reward: {} -> scene {}", c.reward_title, optionalText(c.hue_scene_id));
  }
};

// Fills an empty cache from the settings file. A file that could not be read leaves the cache
// empty, to be filled next time, and is this call's error.
template <class Config>
QCoro::Task<core::Result<>> fillOrFail(std::vector<Config>& cache, std::string loading) {
  using K = Kind<Config>;
  // A cache with entries counts as loaded. There is no separate flag, so while the file holds no
  // configurations, each call reads it again.
  if (!cache.empty()) co_return core::Result<>{};
  // The file is read away from the calling thread. The lambda captures nothing, so the cache is
  // touched only after the await, under the lock the caller holds.
  auto task = core::offThread([] { return K::load(); });
  auto stored = co_await std::move(task);
  if (!stored) co_return core::fail(stored.error());
  // Returns before the log line, so an empty file is never reported as loading 0 configurations.
  if (stored->empty()) co_return core::Result<>{};
  if (!loading.empty()) logger()->info(fmt::runtime(loading), stored->size());
  cache.reserve(stored->size());
  // Keeps the file's order, which find_reward_config relies on when it returns the first match.
  for (const auto& persisted : *stored) cache.push_back(K::fromFile(persisted));
  co_return core::Result<>{};
}

// The same for a reader, which goes on with what the cache holds.
template <class Config>
QCoro::Task<> fill(std::vector<Config>& cache, std::string loading) {
  auto task = fillOrFail(cache, std::move(loading));
  // The error ends here as a log line. The cache is still empty then, so the reader sees no
  // configurations and a later call tries the file again.
  if (auto filled = co_await std::move(task); !filled)
    logger()->error("Failed to load the reward configurations: {}", filled.error());
}

// Converts the list into file records of its own first, so the write works on that copy and not on
// the cache. The order is kept, and the result of the write goes back to the caller, who decides
// whether a failure matters.
template <class Config>
QCoro::Task<core::Result<>> store(const std::vector<Config>& configs) {
  using K = Kind<Config>;
  std::vector<typename K::Persisted> persisted;
  persisted.reserve(configs.size());
  for (const auto& config : configs) persisted.push_back(K::toFile(config));
  auto task = K::save(std::move(persisted));
  co_return co_await std::move(task);
}

template <class Config>
QCoro::Task<std::vector<Config>> listConfigs(RedemptionsState& state) {
  // The lock spans the fill, so when two readers arrive together the second waits and finds the
  // cache filled instead of adding the same entries twice.
  auto cache = co_await Kind<Config>::cache(state).lock();
  auto filling = fill(*cache, std::string(Kind<Config>::loading));
  co_await std::move(filling);
  // A named copy: QCoro's Task moves from any other lvalue given to co_return.
  std::vector<Config> copy = *cache;
  co_return copy;
}

template <class Config>
QCoro::Task<core::Result<bool>> registerConfig(RedemptionsState& state, Config config) {
  using K = Kind<Config>;
  // Held from the fill through the write, so that a registration never saves a list that lacks
  // the stored configurations or another registration's.
  auto pendingCache = K::cache(state).lock();
  auto cache = co_await std::move(pendingCache);
  // The empty text keeps this fill from logging a load. fillOrFail is used rather than fill
  // because its error has to stop the registration.
  auto filling = fillOrFail(*cache, std::string());
  // Without the stored list the one to save would lack it: the registration fails, and nothing
  // replaces the file.
  if (auto filled = co_await std::move(filling); !filled)
    co_return core::fail(fmt::format(fmt::runtime(K::saveFailed), filled.error()));
  // Done after the fill, so that an entry just read from the file is replaced too. With A, B and C
  // stored, registering B leaves A, C, B.
  std::erase_if(*cache, [&](const Config& c) { return c.reward_id == config.reward_id; });
  // Must come before the push, which moves `config` away.
  K::logRegistering(config);
  cache->push_back(std::move(config));
  auto storing = store(*cache);
  // A failed write is only logged, as the cache already holds the new entry. The next save that
  // succeeds writes the whole list and so brings this entry along.
  if (auto saved = co_await std::move(storing); !saved) logger()->error(fmt::runtime(K::saveFailed), saved.error());
  co_return true;
}

// Holds the lock until the write has answered, so writes reach the file in the order of their
// changes; otherwise an older list could land last and bring a removed reward back. Unlike
// registerConfig, it hands a failed write to the caller.
template <class Config>
QCoro::Task<core::Result<>> removeConfig(RedemptionsState& state, std::string reward_id) {
  auto cache = co_await Kind<Config>::cache(state).lock();
  std::erase_if(*cache, [&](const Config& c) { return c.reward_id == reward_id; });
  auto storing = store(*cache);
  co_return co_await std::move(storing);
}

}  // namespace

// The values are matched to the record's fields by position. Reordering fields of the same type in
// either struct would swap them without a compile error, and a field added at the end but not here
// would be lost on the next save. persisted_to_config has to stay the exact reverse.
settings::SceneSwitchConfigPersisted config_to_persisted(const SceneSwitchConfig& c) {
  return {c.reward_id, c.reward_title, c.target_scene, c.auto_fulfill, c.duration_seconds, c.return_scene};
}

SceneSwitchConfig persisted_to_config(const settings::SceneSwitchConfigPersisted& p) {
  return {p.reward_id, p.reward_title, p.target_scene, p.auto_fulfill, p.duration_seconds, p.return_scene};
}

// Matched by position as well: the scene and group ids must keep this order, and
// persisted_to_smart_home_config must mirror it.
settings::SmartHomeConfigPersisted smart_home_config_to_persisted(const SmartHomeConfig& c) {
  return {c.reward_id,    c.reward_title,     c.hue_scene_id,   c.hue_group_id,
          c.auto_fulfill, c.duration_seconds, c.return_scene_id};
}

SmartHomeConfig persisted_to_smart_home_config(const settings::SmartHomeConfigPersisted& p) {
  return {p.reward_id,    p.reward_title,     p.hue_scene_id,   p.hue_group_id,
          p.auto_fulfill, p.duration_seconds, p.return_scene_id};
}

// The cache is taken by reference and used after a suspension, so it must stay alive, and its lock
// held, until the task is done. `loading` is taken by value and moved on, so a caller's temporary
// is no problem.
QCoro::Task<> fill_scene_switch_configs(std::vector<SceneSwitchConfig>& cache, std::string loading) {
  auto task = fill(cache, std::move(loading));
  co_await std::move(task);
}

QCoro::Task<> fill_smart_home_configs(std::vector<SmartHomeConfig>& cache, std::string loading) {
  auto task = fill(cache, std::move(loading));
  co_await std::move(task);
}

// Writes exactly the list given, without a fill or a merge with the file: what is missing from
// `configs` is gone from the file afterwards.
QCoro::Task<core::Result<>> store_scene_switch_configs(const std::vector<SceneSwitchConfig>& configs) {
  auto task = store(configs);
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> store_smart_home_configs(const std::vector<SmartHomeConfig>& configs) {
  auto task = store(configs);
  co_return co_await std::move(task);
}

// The id is taken by value because the coroutine may suspend on the lock before it is used.
QCoro::Task<core::Result<>> remove_scene_switch_config(RedemptionsState& state, std::string reward_id) {
  auto task = removeConfig<SceneSwitchConfig>(state, std::move(reward_id));
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> remove_smart_home_config(RedemptionsState& state, std::string reward_id) {
  auto task = removeConfig<SmartHomeConfig>(state, std::move(reward_id));
  co_return co_await std::move(task);
}

// Logs on each call, not only when the list changes. An empty list gives no ids.
std::vector<std::string> scene_switch_reward_ids(const std::vector<SceneSwitchConfig>& configs) {
  std::vector<std::string> ids;
  ids.reserve(configs.size());
  for (const auto& config : configs) {
    logger()->info("[SceneSwitch] Monitoring reward: {} (id: {})", config.reward_title, config.reward_id);
    ids.push_back(config.reward_id);
  }
  return ids;
}

// Returns a copy, so the caller can use it after the lock is released; later registrations do not
// show in it.
QCoro::Task<std::vector<SceneSwitchConfig>> get_scene_switch_configs(RedemptionsState& state) {
  auto task = listConfigs<SceneSwitchConfig>(state);
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<bool>> register_scene_switch_reward(SceneSwitchConfig config, RedemptionsState& state) {
  auto task = registerConfig(state, std::move(config));
  co_return co_await std::move(task);
}

QCoro::Task<std::vector<SmartHomeConfig>> get_smart_home_configs(RedemptionsState& state) {
  auto task = listConfigs<SmartHomeConfig>(state);
  co_return co_await std::move(task);
}

// Follows the same steps as the scene-switch registration, on the smart home cache and list, so
// the two kinds never wait for each other's cache lock.
QCoro::Task<core::Result<bool>> register_smart_home_reward(SmartHomeConfig config, RedemptionsState& state) {
  auto task = registerConfig(state, std::move(config));
  co_return co_await std::move(task);
}

}  // namespace redemptions
