/*
 * Switches and reads the program scene on a session. Both requests go through `call` with
 * kStatusChecked: the switch passes on only success or the error, while the read has the answer
 * turned into a record by its JSON field list and hands out the scene name.
 */
#include "peers/obs/scenes.h"

#include "peers/obs/call.h"
#include "core/logging.h"

namespace obs {
namespace {

struct ProgramScene {
  // An answer without data and one that cannot be read give the same error text.
  static constexpr AnswerTexts texts{.noData = "No scene name in response", .unreadable = "No scene name in response"};
  std::string currentProgramSceneName;
};

}  // namespace
}  // namespace obs

template <>
struct core::json::Record<obs::ProgramScene> {
  static constexpr std::string_view name = "ProgramScene";
  static constexpr auto fields =
      std::make_tuple(field("currentProgramSceneName", &obs::ProgramScene::currentProgramSceneName));
};

namespace obs {

// For the scene "Main" this gives {"sceneName": "Main"}.
Json scene_request(const std::string& scene) {
  Json request = Json::object();
  request["sceneName"] = scene;
  return request;
}

QCoro::Task<core::Result<>> switch_scene_direct(Session& session, std::string scene_name) {
  core::log("obs")->info("Switching to scene (direct): {}", scene_name);
  auto request = call(session, "SetCurrentProgramScene", scene_request(scene_name), kStatusChecked);
  // The answer's data is dropped; a failure keeps its own error.
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  co_return core::Result<>{};
}

QCoro::Task<core::Result<std::string>> get_current_scene_direct(Session& session) {
  auto request = call<ProgramScene>(session, "GetCurrentProgramScene", std::nullopt, kStatusChecked);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return std::move(answer->currentProgramSceneName);
}

}  // namespace obs
