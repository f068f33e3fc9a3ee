/*
 * Fetches OBS's scene list and scene collections and switches the program scene. Each command
 * builds a request, awaits it and returns a failure as its own error before it touches the answer.
 * The structs private to this code mirror OBS's answers, and their Record specializations name the
 * JSON keys that fill them. Only switching writes the shared state.
 */
#include "features/obs/scenes.h"

#include <algorithm>

#include "peers/obs/call.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

struct SceneEntry {
  std::string sceneName = "Unknown";
};
struct SceneList {
  std::string currentProgramSceneName;
  std::vector<SceneEntry> scenes;
};
struct SceneCollections {
  static constexpr AnswerTexts texts{.noData = "No responseData in response",
                                     .unreadable = "No sceneCollections in response"};
  std::vector<std::string> sceneCollections;  // entries that are no text are left out
};

}  // namespace
}  // namespace obs

template <>
struct core::json::Record<obs::SceneEntry> {
  static constexpr std::string_view name = "SceneEntry";
  static constexpr auto fields = std::make_tuple(withDefault("sceneName", &obs::SceneEntry::sceneName));
};
template <>
struct core::json::Record<obs::SceneList> {
  static constexpr std::string_view name = "SceneList";
  static constexpr auto fields =
      std::make_tuple(withDefault("currentProgramSceneName", &obs::SceneList::currentProgramSceneName),
                      withDefault("scenes", &obs::SceneList::scenes));
};
template <>
struct core::json::Record<obs::SceneCollections> {
  static constexpr std::string_view name = "SceneCollections";
  static constexpr auto fields = std::make_tuple(field("sceneCollections", &obs::SceneCollections::sceneCollections));
};

namespace obs {

QCoro::Task<core::Result<std::vector<Scene>>> get_scenes(SharedState& state) {
  auto request = call<SceneList>(state, "GetSceneList");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  std::vector<Scene> scenes;
  for (std::size_t index = 0; index < answer->scenes.size(); ++index) {
    auto& name = answer->scenes[index].sceneName;
    // Compared before the name is moved out below, because `name` refers into the answer itself.
    const bool active = name == answer->currentProgramSceneName;
    // The id is given before the list is reversed, so three scenes reach the page with the ids 2,
    // 1, 0.
    scenes.push_back(Scene{std::to_string(index), std::move(name), active});
  }
  // OBS lists scenes bottom-up; the page shows them as OBS's scene list does.
  std::reverse(scenes.begin(), scenes.end());
  co_return scenes;
}

QCoro::Task<core::Result<bool>> switch_scene(std::string scene_name, SharedState& state) {
  log()->info("Switching to scene: {}", scene_name);
  auto request = call(state, "SetCurrentProgramScene", scene_request(scene_name), kStatusChecked);
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  // Reached only when the request succeeded, so a failed switch leaves the remembered scene as it
  // was.
  state.with([&](State& obs) { obs.current_scene = scene_name; });
  co_return true;
}

QCoro::Task<core::Result<std::vector<std::string>>> get_scene_collections(SharedState& state) {
  auto request = call<SceneCollections>(*state.session, "GetSceneCollectionList");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  log()->info("Scene collections: {}", core::json::dump(core::json::write(answer->sceneCollections)));
  // The explicit move avoids a copy, since a member of `answer` is not moved on return by itself.
  // It empties the list, so the log line has to come first.
  co_return std::move(answer->sceneCollections);
}

}  // namespace obs
