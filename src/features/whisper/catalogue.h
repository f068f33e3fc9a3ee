#pragma once
// The seven speech models the program offers and where their files lie. A model lives in
// B/R/main below the model cache base B, R being its repository path on the model hub; it counts
// as downloaded when B/R/main/model.safetensors is a whole weight file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "features/whisper/settings.h"
#include "features/whisper/state.h"
#include "peers/model_hub/model_hub.h"
#include "core/json.h"
#include "core/result.h"

namespace whisper {

struct CatalogueEntry {
  std::string_view id;
  std::string_view name;
  std::string_view size_label;
  std::string_view repository;
  std::optional<std::string_view> recommended_for;
  std::uint64_t expected_bytes;  // the weight file's size as taken for download progress
};

// In the order the page lists them.
const std::array<CatalogueEntry, 7>& catalogue();

// Ids match exactly and case-sensitively.
std::optional<std::string> get_model_cache_rel_path(std::string_view id);
// 500,000,000 for an id outside the catalogue.
std::uint64_t get_model_total_bytes(std::string_view id);

// The runtime's model source for a model size, named by its repository; case does not matter,
// and an unknown size gives the small model.
std::string model_size_to_runtime_source(std::string_view model_size);

// The text without white space at either end.
std::string trimmed(std::string_view text);
// The settings' custom model folder, trimmed; none when the settings cannot be read or the
// folder is blank.
std::optional<std::filesystem::path> custom_model_dir(const core::Result<WhisperSettings>& settings);

// The custom folder of the settings when one is set (created, errors ignored), else the runtime's
// default cache folder (not created here). Never fails.
std::filesystem::path get_runtime_cache_base();
// The runtime's own default cache folder.
std::filesystem::path default_runtime_cache();

// The model's folder B/R and its weight file B/R/main/model.safetensors.
std::filesystem::path model_folder(const std::filesystem::path& base, std::string_view repository);
std::filesystem::path weight_file(const std::filesystem::path& base, std::string_view repository);

// The repository paths of the catalogue models whose sound weight file is under `base`.
std::vector<std::string_view> downloaded_models_in(const std::filesystem::path& base);
std::uint64_t count_downloaded_models_in(const std::filesystem::path& base);

struct ModelInfo {
  std::string id;
  std::string name;
  std::string size_label;
  std::string cache_dir;  // the repository path, relative to the base
  bool downloaded = false;
  std::optional<std::string> recommended_for;
};

struct DownloadProgress {
  std::string model_id;
  std::uint64_t progress_bytes = 0;
  std::uint64_t total_bytes = 0;
  float percent = 0;
  std::string source_url;
};

// Commands.
std::vector<ModelInfo> get_downloaded_models();
std::string get_model_cache_base_path();
core::Result<std::optional<DownloadProgress>> get_download_progress(State& state, std::string modelId);
core::Result<std::string> delete_model(std::string modelSize);

}  // namespace whisper

template <>
struct core::json::Record<whisper::ModelInfo> {
  using S = whisper::ModelInfo;
  static constexpr std::string_view name = "ModelInfo";
  static constexpr auto fields =
      std::make_tuple(field("id", &S::id), field("name", &S::name), field("size_label", &S::size_label),
                      field("cache_dir", &S::cache_dir), field("downloaded", &S::downloaded),
                      field("recommended_for", &S::recommended_for));
};

template <>
struct core::json::Record<whisper::DownloadProgress> {
  using S = whisper::DownloadProgress;
  static constexpr std::string_view name = "DownloadProgress";
  static constexpr auto fields = std::make_tuple(
      field("model_id", &S::model_id), field("progress_bytes", &S::progress_bytes),
      field("total_bytes", &S::total_bytes), field("percent", &S::percent), field("source_url", &S::source_url));
};
