/*
 * Answers which speech models can be had, which of them lie on disk and how far a download has
 * come, from one fixed table and the file system. An id is looked up in the table to get a
 * repository path, that path is joined to the cache base, and the weight file found there decides
 * whether the model counts as downloaded. No tally of downloads is kept: the queries look at the
 * disk at the time of the call. Functions ending in _in take the base from the caller, while the
 * commands work it out from the settings.
 */
#include "features/whisper/catalogue.h"

#include <QString>

#include <algorithm>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "peers/model_hub/model_hub.h"
#include "features/whisper/settings.h"
#include "core/endpoint.h"
#include "core/folders.h"
#include "core/logging.h"
#include "speech/safetensors.h"

namespace whisper {
namespace fs = std::filesystem;

namespace {

auto log() { return core::log("whisper"); }

constexpr std::string_view kWeightFile = "model.safetensors";
// Ends in .partial like the files holds_partial_file looks for, so the progress query must test
// this name first, or a weight file on its way would show as 0.5 percent.
constexpr std::string_view kPartialWeightFile = "model.safetensors.partial";

// The pointer leads into the static table and stays valid for the life of the program; it is null
// for an unknown id. The comparison is exact, so "Small" does not find "small".
const CatalogueEntry* find_entry(std::string_view id) {
  const auto& rows = catalogue();
  auto it = std::find_if(rows.begin(), rows.end(), [&](const CatalogueEntry& e) { return e.id == id; });
  return it == rows.end() ? nullptr : &*it;
}

// Commands build their paths from the repository in the table, not from the id they are given, so
// an id outside the table ends in an error before any path exists.
core::Result<std::string> known_repository(std::string_view id) {
  auto entry = find_entry(id);
  if (!entry) return core::fail(fmt::format("Unknown model: {}", id));
  return std::string(entry->repository);
}

// A file whose size cannot be read counts as nothing downloaded yet.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// A folder that is missing or cannot be read gives an end iterator and so false; an error part-way
// through ends the search the same way.
bool holds_partial_file(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(".partial")) return true;
  return false;
}

}  // namespace

const std::array<CatalogueEntry, 7>& catalogue() {
  // The views point at string literals, so they may be handed out freely. The size 7 is also part
  // of the return type: a new row needs both changed, and with too few rows the rest would be
  // entries with empty ids.
  static const std::array<CatalogueEntry, 7> rows = {{
      {"tiny", "Tiny", "~75 MB", "openai/whisper-tiny", std::nullopt, 75'500'000},
      {"base.en", "Base EN", "~140 MB", "openai/whisper-base.en", std::nullopt, 145'000'000},
      {"small.en", "Small EN", "~460 MB", "openai/whisper-small.en", std::nullopt, 483'000'000},
      {"small", "Small", "~460 MB", "openai/whisper-small", std::nullopt, 483'000'000},
      {"distil-medium.en", "Distil Medium EN", "~750 MB", "distil-whisper/distil-medium.en", "recommended",
       786'000'000},
      {"medium.en", "Medium EN", "~1.5 GB", "openai/whisper-medium.en", std::nullopt, 1'530'000'000},
      {"distil-large-v2", "Distil Large v2", "~1.5 GB", "distil-whisper/distil-large-v2", std::nullopt, 1'530'000'000},
  }};
  return rows;
}

std::optional<std::string> get_model_cache_rel_path(std::string_view id) {
  if (auto entry = find_entry(id)) return std::string(entry->repository);
  return std::nullopt;
}

std::uint64_t get_model_total_bytes(std::string_view id) {
  if (auto entry = find_entry(id)) return entry->expected_bytes;
  return 500'000'000;
}

// Accepts more names than the catalogue has ids, such as "tiny.en" or "large". Only case is evened
// out: "Base.EN" finds base.en, while " tiny" with its space misses the table and gives the small
// model.
std::string model_size_to_runtime_source(std::string_view model_size) {
  static const std::map<std::string, std::string, std::less<>> sources = {
      {"tiny", "openai/whisper-tiny"},
      {"tiny.en", "openai/whisper-tiny.en"},
      {"base", "openai/whisper-base"},
      {"base.en", "openai/whisper-base.en"},
      {"small", "openai/whisper-small"},
      {"small.en", "openai/whisper-small.en"},
      {"medium", "openai/whisper-medium"},
      {"medium.en", "openai/whisper-medium.en"},
      {"large", "openai/whisper-large-v2"},
      {"large-v2", "openai/whisper-large-v2"},
      {"large-v3", "openai/whisper-large-v2"},
      {"distil-medium.en", "distil-whisper/distil-medium.en"},
      {"distil-large-v2", "distil-whisper/distil-large-v2"},
  };
  auto lower = QString::fromUtf8(model_size.data(), static_cast<qsizetype>(model_size.size())).toLower().toStdString();
  auto it = sources.find(lower);
  return it == sources.end() ? "openai/whisper-small" : it->second;
}

std::string trimmed(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

std::optional<fs::path> custom_model_dir(const core::Result<WhisperSettings>& settings) {
  if (!settings || !settings->model_dir) return std::nullopt;
  // Trimming comes before the test for emptiness, and the trimmed text becomes the path, so "
  // /models " gives /models.
  auto custom = trimmed(*settings->model_dir);
  if (custom.empty()) return std::nullopt;
  return fs::path(custom);
}

fs::path default_runtime_cache() { return core::folders::appSupport() / "speech" / "cache"; }

fs::path get_runtime_cache_base() {
  auto custom = custom_model_dir(get_whisper_settings());
  if (!custom) return default_runtime_cache();
  // A folder that cannot be made is still the base: the model commands then find nothing in it.
  std::error_code ec;
  // Does nothing when the folder is there already, so repeated calls cost little and a folder
  // deleted meanwhile is made again.
  fs::create_directories(*custom, ec);
  return *custom;
}

// The slash inside the repository makes two levels: "openai/whisper-tiny" lies in
// base/openai/whisper-tiny. The repository must stay relative, since joining an absolute path
// would replace the base.
fs::path model_folder(const fs::path& base, std::string_view repository) { return base / repository; }

fs::path weight_file(const fs::path& base, std::string_view repository) {
  return model_folder(base, repository) / "main" / kWeightFile;
}

// Found models come in table order, and the views returned point into the static table, so they
// outlive the call.
std::vector<std::string_view> downloaded_models_in(const fs::path& base) {
  std::vector<std::string_view> found;
  for (const auto& entry : catalogue())
    if (model_hub::is_sound_weight_file(weight_file(base, entry.repository))) found.push_back(entry.repository);
  return found;
}

std::uint64_t count_downloaded_models_in(const fs::path& base) { return downloaded_models_in(base).size(); }

// Returns a row for every catalogue model, downloaded or not. The base is read once, so all rows
// are judged against the same folder.
std::vector<ModelInfo> get_downloaded_models() {
  const auto base = get_runtime_cache_base();
  std::vector<ModelInfo> models;
  std::size_t downloaded = 0;
  for (const auto& entry : catalogue()) {
    ModelInfo info{std::string(entry.id),
                   std::string(entry.name),
                   std::string(entry.size_label),
                   std::string(entry.repository),
                   model_hub::is_sound_weight_file(weight_file(base, entry.repository)),
                   entry.recommended_for ? std::optional<std::string>(*entry.recommended_for) : std::nullopt};
    downloaded += info.downloaded ? 1 : 0;
    models.push_back(std::move(info));
  }
  log()->info("[Whisper] Model scan: {} downloaded out of {}", downloaded, models.size());
  return models;
}

std::string get_model_cache_base_path() { return get_runtime_cache_base().string(); }

// Tests run from most to least finished: whole weight file, partial weight file, then another
// partial file. An empty optional means no sign of a download, while an error means the id is
// unknown.
core::Result<std::optional<DownloadProgress>> get_download_progress(State& state, std::string modelId) {
  auto repository = known_repository(modelId);
  if (!repository) return core::fail(repository.error());
  const auto folder = model_folder(get_runtime_cache_base(), *repository) / "main";
  // While the weight file comes, the hub's own size of it: the catalogue's figures are those of
  // half-precision files, and some repositories ship full precision.
  const auto expected =
      model_hub::announced_weight_size(state.model_hub, *repository).value_or(get_model_total_bytes(modelId));
  DownloadProgress progress{modelId, 0, expected, 0, fmt::format("{}/{}", core::endpoint("MODEL_HUB"), *repository)};

  std::error_code ec;
  // Comes first so that a leftover partial file cannot make a finished model look unfinished.
  if (model_hub::is_sound_weight_file(folder / kWeightFile)) {
    // Complete: the expected size whatever the file's, so the bar ends where it was heading.
    progress.progress_bytes = expected;
    progress.percent = 100;
    return progress;
  }
  if (fs::exists(folder / kPartialWeightFile, ec)) {
    // With 75,500,000 bytes expected, 37,750,000 on disk give 50 percent. A file larger than
    // expected, say 290,000,000 against 145,000,000, would give 200 and is held at 99.
    progress.progress_bytes = size_or_zero(folder / kPartialWeightFile);
    // Capped below 100: only the finished file says the download is done.
    progress.percent =
        std::min(static_cast<float>(progress.progress_bytes) / static_cast<float>(expected) * 100.0f, 99.0f);
    return progress;
  }
  // One of the model's smaller files is on its way: the download has started.
  if (holds_partial_file(folder)) {
    // The byte count stays 0, since the smaller files are not counted in it; only the percentage
    // shows that something has begun.
    progress.percent = 0.5f;
    return progress;
  }
  return std::optional<DownloadProgress>();
}

// Removes the whole repository folder, not just main or the weight file, so partial downloads go
// with it. A folder that is already gone is a success with the same path as answer, so deleting
// twice does no harm.
core::Result<std::string> delete_model(std::string modelSize) {
  auto repository = known_repository(modelSize);
  if (!repository) return core::fail(repository.error());
  const auto target = model_folder(get_runtime_cache_base(), *repository);
  std::error_code ec;
  if (!fs::exists(target, ec)) {
    log()->warn("[Whisper] Model cache not found: {}", target.string());
    return target.string();
  }
  fs::remove_all(target, ec);
  // The removal goes file by file, so after a failure some of the folder may already be gone.
  if (ec) return core::fail(fmt::format("Failed to delete model cache: {}", ec.message()));
  log()->info("[Whisper] Deleted model cache at: {}", target.string());
  return target.string();
}

}  // namespace whisper
