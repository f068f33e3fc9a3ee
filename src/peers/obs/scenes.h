#pragma once
// Scenes: the scene list with the program scene marked, switching (also for a number of seconds
// and back), the current program scene, and the scene collections.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peers/obs/state.h"
#include "core/json.h"
#include "core/result.h"

namespace obs {

struct Scene {
  std::string id;  // the scene's position in OBS's answer, from 0, as text
  std::string name;
  bool is_active = false;
};

// Commands.
QCoro::Task<core::Result<std::vector<Scene>>> get_scenes(SharedState& state);
// Also called with the state by the scene-switch redemption command and voice actions; remembers
// the scene as the current one once OBS confirmed the switch.
QCoro::Task<core::Result<bool>> switch_scene(std::string scene_name, SharedState& state);
QCoro::Task<core::Result<std::vector<std::string>>> get_scene_collections(SharedState& state);

// For other subsystems, on the connection alone: the record's connected flag is not looked at.
QCoro::Task<core::Result<>> switch_scene_direct(Session& session, std::string scene_name);
QCoro::Task<core::Result<std::string>> get_current_scene_direct(Session& session);
// Switches, and with a duration switches back to the scene that was on air after that many
// seconds, from a detached task.
QCoro::Task<core::Result<>> switch_scene_with_duration(Session& session, std::string scene_name,
                                                       std::optional<std::uint32_t> duration_seconds);

}  // namespace obs

template <>
struct core::json::Record<obs::Scene> {
  using T = obs::Scene;
  static constexpr std::string_view name = "Scene";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("is_active", &T::is_active));
};
