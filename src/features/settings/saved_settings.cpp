/*
 * Answers reads from load_blanked, the record without its secrets, and hands each change of a
 * chaos-mode flag to that flag's own save function. Nothing is kept between calls here, so a
 * getter asks for the record anew each time.
 */
#include "features/settings/saved_settings.h"

#include "core/logging.h"

namespace settings {

core::Result<PersistedSettings> get_saved_settings() { return load_blanked(); }

bool get_smart_home_chaos_mode_setting() {
  auto record = load_blanked();
  // A bare bool cannot carry an error: a record that fails to load reads as chaos mode off.
  return record && record->smart_home_chaos_mode;
}

bool get_scene_switch_chaos_mode_setting() {
  auto record = load_blanked();
  return record && record->scene_switch_chaos_mode;
}

QCoro::Task<core::Result<>> set_smart_home_chaos_mode_setting(bool enabled) {
  auto pendingSaved = save_smart_home_chaos_mode(enabled);
  auto saved = co_await std::move(pendingSaved);
  if (!saved) co_return saved;
  core::log("settings")->info("[SmartHome] Chaos mode {}", enabled ? "enabled" : "disabled");
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> set_scene_switch_chaos_mode_setting(bool enabled) {
  auto pendingSaved2 = save_scene_switch_chaos_mode(enabled);
  auto saved = co_await std::move(pendingSaved2);
  // Returning here keeps the log line for changes that were really saved.
  if (!saved) co_return saved;
  core::log("settings")->info("[SceneSwitch] Chaos mode {}", enabled ? "enabled" : "disabled");
  co_return core::Result<>{};
}

}  // namespace settings
