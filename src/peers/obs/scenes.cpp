#include "peers/obs/scenes.h"

#include <algorithm>
#include <chrono>

#include "peers/obs/call.h"
#include "core/async.h"
#include "core/clock.h"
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
struct ProgramScene {
  static constexpr AnswerTexts texts{.noData = "No scene name in response", .unreadable = "No scene name in response"};
  std::string currentProgramSceneName;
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
template <>
struct core::json::Record<obs::ProgramScene> {
  static constexpr std::string_view name = "ProgramScene";
  static constexpr auto fields =
      std::make_tuple(field("currentProgramSceneName", &obs::ProgramScene::currentProgramSceneName));
};

namespace obs {
namespace {

Json sceneRequest(const std::string& scene) {
  Json request = Json::object();
  request["sceneName"] = scene;
  return request;
}

}  // namespace

QCoro::Task<core::Result<std::vector<Scene>>> get_scenes(SharedState& state) {
  auto request = call<SceneList>(state, "GetSceneList");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  std::vector<Scene> scenes;
  for (std::size_t index = 0; index < answer->scenes.size(); ++index) {
    auto& name = answer->scenes[index].sceneName;
    const bool active = name == answer->currentProgramSceneName;
    scenes.push_back(Scene{std::to_string(index), std::move(name), active});
  }
  // OBS lists scenes bottom-up; the page shows them as OBS's scene list does.
  std::reverse(scenes.begin(), scenes.end());
  co_return scenes;
}

QCoro::Task<core::Result<bool>> switch_scene(std::string scene_name, SharedState& state) {
  log()->info("Switching to scene: {}", scene_name);
  auto request = call(state, "SetCurrentProgramScene", sceneRequest(scene_name), kStatusChecked);
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  state.with([&](State& obs) { obs.current_scene = scene_name; });
  co_return true;
}

QCoro::Task<core::Result<std::vector<std::string>>> get_scene_collections(SharedState& state) {
  auto request = call<SceneCollections>(*state.session, "GetSceneCollectionList");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  log()->info("Scene collections: {}", core::json::dump(core::json::write(answer->sceneCollections)));
  co_return std::move(answer->sceneCollections);
}

QCoro::Task<core::Result<>> switch_scene_direct(Session& session, std::string scene_name) {
  log()->info("Switching to scene (direct): {}", scene_name);
  auto request = call(session, "SetCurrentProgramScene", sceneRequest(scene_name), kStatusChecked);
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  co_return core::Result<>{};
}

QCoro::Task<core::Result<std::string>> get_current_scene_direct(Session& session) {
  auto request = call<ProgramScene>(session, "GetCurrentProgramScene", std::nullopt, kStatusChecked);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return std::move(answer->currentProgramSceneName);
}
QCoro::Task<core::Result<>> switch_scene_with_duration(Session& session, std::string scene_name,
                                                       std::optional<std::uint32_t> duration_seconds) {
  std::string previous;
  if (duration_seconds) {
    auto pendingCurrent = get_current_scene_direct(session);
    auto current = co_await std::move(pendingCurrent);
    if (!current) co_return core::fail(current.error());
    previous = std::move(*current);
  }
  auto switching = switch_scene_direct(session, scene_name);
  if (auto switched = co_await std::move(switching); !switched) co_return switched;
  if (!duration_seconds) co_return core::Result<>{};

  // The return is unconditional: whatever is on air by then is replaced by the remembered scene.
  core::spawn(
      [](std::shared_ptr<Session> session, std::string previous, std::uint32_t seconds) -> QCoro::Task<> {
        if (seconds > 0) {
          auto pause = core::clock().sleep(std::chrono::seconds(seconds));
          co_await std::move(pause);
        }
        auto reverting = switch_scene_direct(*session, previous);
        if (auto back = co_await std::move(reverting); back) log()->info("Reverted scene back to '{}'", previous);
        else log()->error("Failed to revert scene: {}", back.error());
      }(session.shared_from_this(), std::move(previous), *duration_seconds),
      "scene return");
  co_return core::Result<>{};
}

}  // namespace obs
