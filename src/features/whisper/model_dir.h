#pragma once
// The model folder as the streamer sees it: where it is and how full its volume is, choosing
// another one, opening it in the file manager, and moving the downloaded models to a new folder.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>

#include "shell/handle.h"
#include "core/json.h"
#include "core/result.h"

namespace whisper {

struct ModelDirInfo {
  std::string path;
  bool is_custom = false;
  std::uint64_t free_bytes = 0;   // available to the user; 0 when the volume cannot be queried
  std::uint64_t total_bytes = 0;  // 0 when the volume cannot be queried
  std::uint64_t downloaded_count = 0;
};

struct ModelDirChange {
  std::string previous_dir;
  std::uint64_t models_in_previous = 0;  // 0 when the new folder is the previous one
};

// Two spellings of one folder: compared as canonical paths when both resolve, else component by
// component (a trailing "/" makes no difference).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies a folder's content into `destination` (created), following links to files; the first
// file-system error ends the copy, and what was copied so far stays.
core::Result<> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// Moves the downloaded catalogue models of `from` to `to`, one after the other, reporting
// "model-move-progress" after each, then "model-move-complete", or "model-move-error" and stopping
// at the first model that could not be moved. The file work runs on a worker thread.
QCoro::Task<> move_models(app::Handle handle, std::filesystem::path from, std::filesystem::path to);

// Commands.
ModelDirInfo get_whisper_model_dir();
core::Result<ModelDirChange> set_whisper_model_dir(std::string path);
core::Result<> reveal_model_cache_in_explorer();
// Checks the two folders and starts the move; its progress comes as events.
QCoro::Task<core::Result<>> move_whisper_models(std::string from, std::string to, app::Handle& handle);

}  // namespace whisper

template <>
struct core::json::Record<whisper::ModelDirInfo> {
  using S = whisper::ModelDirInfo;
  static constexpr std::string_view name = "ModelDirInfo";
  static constexpr auto fields =
      std::make_tuple(field("path", &S::path), field("is_custom", &S::is_custom), field("free_bytes", &S::free_bytes),
                      field("total_bytes", &S::total_bytes), field("downloaded_count", &S::downloaded_count));
};

template <>
struct core::json::Record<whisper::ModelDirChange> {
  using S = whisper::ModelDirChange;
  static constexpr std::string_view name = "ModelDirChange";
  static constexpr auto fields =
      std::make_tuple(field("previous_dir", &S::previous_dir), field("models_in_previous", &S::models_in_previous));
};
