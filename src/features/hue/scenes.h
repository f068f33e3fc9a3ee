#pragma once
// The scenes stored on the bridge: listed for the page, recalled on a group. The page's command
// takes the bridge from the shared Hue state; `activate_scene_internal`, which a redeemed reward
// runs, reads "hue_config.json" and gives the bridge 10 seconds. An empty group means group "0",
// all lights. A recall the bridge refuses fails with its reason.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "peers/hue/records.h"
#include "peers/hue/state.h"
#include "core/result.h"

namespace hue {

// Sorted by name, byte by byte.
QCoro::Task<core::Result<std::vector<HueScene>>> hue_get_scenes(SharedState& state);
QCoro::Task<core::Result<>> hue_activate_scene(std::string sceneId, std::string groupId, SharedState& state);
QCoro::Task<core::Result<>> activate_scene_internal(std::string sceneId, std::string groupId);

}  // namespace hue
