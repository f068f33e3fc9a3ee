#pragma once
// Scenes: the scene list with the program scene marked, switching, and the scene collections.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "peers/obs/scenes.h"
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

}  // namespace obs

template <>
struct core::json::Record<obs::Scene> {
  using T = obs::Scene;
  static constexpr std::string_view name = "Scene";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("is_active", &T::is_active));
};
