/*
 * Lists scenes and scene collections and switches the scene on air. get_scenes() and
 * switch_scene() work with the shared state: they require a connection first, and a switch is
 * recorded there once OBS accepts it. The functions without a state parameter go straight to the
 * request and leave the recorded scene alone. switch_scene_with_duration() combines the direct
 * ones: it reads the current scene, switches, and hands the later return to a spawned task, so its
 * caller does not wait for it.
 */
#include "commands/obs/scenes.h"

#include <algorithm>
#include <chrono>

#include "commands/obs/connection.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

// The result points into the object passed in, so the answer must stay alive while it is used.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Json sceneRequest(const std::string& scene) {
  Json request = Json::object();
  request["sceneName"] = scene;
  return request;
}

}  // namespace

QCoro::Task<core::Result<std::vector<Scene>>> get_scenes(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await send_obs_request_with_response("GetSceneList");
  if (!answer) co_return core::fail(answer.error());
  log()->debug("GetSceneList response: {}", core::json::dump(answer->data));

  // A missing "responseData" is tolerated: the function then returns an empty list, unlike
  // get_scene_collections(), which fails.
  const Json* data = member(answer->data, "responseData");
  std::string current;
  if (const Json* name = data ? member(*data, "currentProgramSceneName") : nullptr; name && name->is_string())
    current = name->get<std::string>();

  std::vector<Scene> scenes;
  const Json* list = data ? member(*data, "scenes") : nullptr;
  if (list && list->is_array()) {
    std::size_t index = 0;
    for (const auto& element : *list) {
      const Json* name = member(element, "sceneName");
      std::string text = name && name->is_string() ? name->get<std::string>() : "Unknown";
      // Compared before text is moved into the Scene on the next line; the other way round the
      // name would already be gone.
      bool active = text == current;
      // The index is given in OBS's order, before the list is reversed, so three scenes reach the
      // page with the ids 2, 1, 0.
      scenes.push_back(Scene{std::to_string(index++), std::move(text), active});
    }
  }
  // OBS lists scenes bottom-up; the page shows them as OBS's scene list does.
  std::reverse(scenes.begin(), scenes.end());
  co_return scenes;
}

// scene_name is taken by value because the coroutine suspends while it waits and needs a copy of
// its own; state is a reference and must outlive the call.
QCoro::Task<core::Result<bool>> switch_scene(std::string scene_name, SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  log()->info("Switching to scene: {}", scene_name);
  auto answer = co_await send_obs_request_with_response("SetCurrentProgramScene", sceneRequest(scene_name));
  if (!answer) co_return core::fail(answer.error());
  log()->debug("SetCurrentProgramScene response: {}", core::json::dump(answer->data));
  if (auto ok = check_status(answer->data); !ok) co_return core::fail(ok.error());
  // Reached only after OBS has accepted the switch, so a refused one leaves the recorded scene as
  // it was.
  state.with([&](State& obs) { obs.current_scene = scene_name; });
  co_return true;
}

QCoro::Task<core::Result<std::vector<std::string>>> get_scene_collections() {
  auto answer = co_await send_obs_request_with_response("GetSceneCollectionList");
  if (!answer) co_return core::fail(answer.error());
  const Json* data = member(answer->data, "responseData");
  if (!data) co_return core::fail("No responseData in response");
  const Json* list = member(*data, "sceneCollections");
  if (!list || !list->is_array()) co_return core::fail("No sceneCollections in response");
  std::vector<std::string> names;
  for (const auto& element : *list)
    if (element.is_string()) names.push_back(element.get<std::string>());
  log()->info("Scene collections: {}", core::json::dump(core::json::write(names)));
  co_return names;
}

// Needs no state, so it can also run from the spawned return task; the price is that current_scene
// is not updated here.
QCoro::Task<core::Result<>> switch_scene_direct(std::string scene_name) {
  log()->info("Switching to scene (direct): {}", scene_name);
  auto answer = co_await send_obs_request_with_response("SetCurrentProgramScene", sceneRequest(scene_name));
  if (!answer) co_return core::fail(answer.error());
  co_return check_status(answer->data);
}

QCoro::Task<core::Result<std::string>> get_current_scene_direct() {
  auto answer = co_await send_obs_request_with_response("GetCurrentProgramScene");
  if (!answer) co_return core::fail(answer.error());
  if (auto ok = check_status(answer->data); !ok) co_return core::fail(ok.error());
  const Json* data = member(answer->data, "responseData");
  const Json* name = data ? member(*data, "currentProgramSceneName") : nullptr;
  // An accepted request without a usable name is an error, so a caller that gets a value has a
  // name OBS really sent.
  if (!name || !name->is_string()) co_return core::fail("No scene name in response");
  co_return name->get<std::string>();
}

QCoro::Task<core::Result<>> switch_scene_with_duration(std::string scene_name,
                                                       std::optional<std::uint32_t> duration_seconds) {
  std::string previous;
  if (duration_seconds) {
    // Must come before the switch, since afterwards OBS would report the new scene. If the scene
    // cannot be read, nothing is switched, as there would be nothing to return to.
    auto current = co_await get_current_scene_direct();
    if (!current) co_return core::fail(current.error());
    previous = std::move(*current);
  }
  if (auto switched = co_await switch_scene_direct(scene_name); !switched) co_return switched;
  if (!duration_seconds) co_return core::Result<>{};

  // The return is unconditional: whatever is on air by then is replaced by the remembered scene.
  core::spawn(
      [](std::string previous, std::uint32_t seconds) -> QCoro::Task<> {
        // The values arrive as parameters, which are copied into the coroutine's frame; captures
        // would live in the temporary lambda, which is gone before the wait ends. A duration of 0
        // skips the wait and returns at once, while no duration at all means no return.
        if (seconds > 0) co_await core::clock().sleep(std::chrono::seconds(seconds));
        if (auto back = co_await switch_scene_direct(previous); back)
          log()->info("Reverted scene back to '{}'", previous);
        else
          log()->error("Failed to revert scene: {}", back.error());
      }(std::move(previous), *duration_seconds),
      "scene return");
  // Success here covers the first switch only; how the return went shows up just in the log.
  co_return core::Result<>{};
}

}  // namespace obs
