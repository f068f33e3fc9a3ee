/*
 * Lists the bridge's scenes and recalls one on a group. Both activation functions replace an empty
 * group id, then go through `recall` with the same time limit; they differ in where the bridge
 * comes from, the shared state or the saved file. Each logs only after the recall has succeeded.
 */
#include "features/hue/scenes.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "peers/hue/client.h"
#include "core/logging.h"

namespace hue {
namespace {

using core::json::Json;
using namespace std::chrono_literals;

auto logger() { return core::log("hue"); }

std::string effectiveGroup(std::string group) { return group.empty() ? "0" : group; }

// An entry that is not an object still becomes a scene, with its id, the name "Unknown" and no
// group. A missing or non-string name or group falls back in the same way, so no entry is lost
// from the list.
HueScene sceneFrom(const std::string& id, const Json& scene) {
  HueScene out{id, "Unknown", std::nullopt};
  if (!scene.is_object()) return out;
  if (auto it = scene.find("name"); it != scene.end() && it->is_string()) out.name = it->get<std::string>();
  if (auto it = scene.find("group"); it != scene.end() && it->is_string()) out.group = it->get<std::string>();
  return out;
}

// A scene is recalled by writing its id to the group's "action", the same path that switches and
// dims a room. The parameters are taken by value, so the task does not depend on the caller's
// strings.
QCoro::Task<core::Result<>> recall(Bridge bridge, std::string sceneId, std::string group,
                                   std::chrono::milliseconds timeout) {
  auto sending = change(std::move(bridge), {"groups", group, "action"}, Json{{"scene", sceneId}},
                        "Failed to activate scene: {}", timeout);
  co_return co_await std::move(sending);
}

}  // namespace

QCoro::Task<core::Result<std::vector<HueScene>>> hue_get_scenes(SharedState& state) {
  auto reading = readListing(state, "scenes", "scenes");
  auto answer = co_await std::move(reading);
  if (!answer) co_return core::fail(answer.error());
  std::vector<HueScene> scenes;
  for (auto it = answer->json.begin(); it != answer->json.end(); ++it)
    scenes.push_back(sceneFrom(it.key(), it.value()));
  // Comparing bytes puts "Zen" before "autumn", as capitals come first in ASCII. Scenes that share
  // a name keep the order of the listing.
  std::stable_sort(scenes.begin(), scenes.end(), [](const HueScene& a, const HueScene& b) { return a.name < b.name; });
  co_return scenes;
}

QCoro::Task<core::Result<>> hue_activate_scene(std::string sceneId, std::string groupId, SharedState& state) {
  auto bridge = bridgeFromState(state);
  // With no bridge in the shared state the command fails here and nothing is sent.
  if (!bridge) co_return core::fail(bridge.error());
  auto recalling = recall(std::move(*bridge), sceneId, effectiveGroup(std::move(groupId)), kSceneRecallTimeout);
  if (auto done = co_await std::move(recalling); !done) co_return done;
  logger()->info("Activated scene {}", sceneId);
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> activate_scene_internal(std::string sceneId, std::string groupId) {
  auto reading = bridgeFromFile();
  auto bridge = co_await std::move(reading);
  if (!bridge) co_return core::fail(bridge.error());
  // Kept in a variable because the log line needs it after the recall: an empty id is then
  // reported as group 0.
  auto group = effectiveGroup(std::move(groupId));
  auto recalling = recall(std::move(*bridge), sceneId, group, kSceneRecallTimeout);
  if (auto done = co_await std::move(recalling); !done) co_return done;
  logger()->info("💡 [Hue] Activated scene {} on group {}", sceneId, group);
  co_return core::Result<>{};
}

}  // namespace hue
