/*
 * Loads and saves the settings, the counters and the history, each through the same pair of
 * templates: readStored turns a file into an optional value, writeStored turns a value into a
 * file. Both get their path from pathOf, which also makes the folder, and both log failures under
 * the file's tag. The public functions only choose what a missing value means and whether success
 * is logged.
 */
#include "features/tts/files.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "core/folders.h"
#include "core/json.h"
#include "core/logging.h"

namespace tts {
namespace {

auto logger() { return core::log("tts"); }

// One file: its name and the tag its log lines carry.
struct DataFile {
  std::string_view name;
  std::string_view tag;
};
constexpr DataFile kSettings{"tts_settings.json", "[TTSSettings]"};
constexpr DataFile kStats{"tts_stats.json", "[TTSStats]"};
constexpr DataFile kHistory{"tts_history.json", "[TTSHistory]"};

// Goes through get_tts_data_dir on each call, so even a load creates the folder when it is
// missing.
core::Result<std::filesystem::path> pathOf(const DataFile& file) {
  auto folder = get_tts_data_dir();
  if (!folder) {
    logger()->error("{} Failed to get data dir: {}", file.tag, folder.error().text);
    return core::fail(std::move(folder.error()));
  }
  return *folder / file.name;
}

// The stored value; none when there is no file (silently) or it cannot be used (logged).
template <class T>
std::optional<T> readStored(const DataFile& file) {
  const auto path = pathOf(file);
  if (!path) return std::nullopt;
  auto bytes = core::files::readIfExists(*path);
  // Two layers are unwrapped here: an error means the read failed and is logged, while a
  // successful read holding nothing means there is no file yet, which is normal on a first run.
  if (!bytes) {
    logger()->error("{} Failed to read: {}", file.tag, bytes.error().text);
    return std::nullopt;
  }
  if (!*bytes) return std::nullopt;
  auto value = core::json::readFile<T>(**bytes);
  if (!value) {
    logger()->error("{} Failed to parse: {}", file.tag, value.error().text);
    return std::nullopt;
  }
  return std::move(*value);
}

template <class T>
core::Result<> writeStored(const DataFile& file, const T& value) {
  const auto path = pathOf(file);
  if (!path) return core::fail(path.error());
  const auto text = core::json::dumpPretty(core::json::write(value));
  // The check tells writeWhole what a usable existing file looks like, so that one which does not
  // hold a T is set aside and not overwritten.
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<T>()}); !written) {
    logger()->error("{} Failed to save: {}", file.tag, written.error().text);
    return core::fail(fmt::format("Failed to save {}: {}", file.name, written.error().text));
  }
  return {};
}

}  // namespace

core::Result<std::filesystem::path> get_tts_data_dir() {
  auto folder = core::folders::appSupport();
  std::error_code error;
  // An existing folder is not an error for this call, and the error_code form reports a failed
  // creation as a value, which becomes the answer below.
  std::filesystem::create_directories(folder, error);
  if (error) return core::fail(fmt::format("Failed to create data directory: {}", error.message()));
  return folder;
}

TTSSettings load_tts_settings() {
  auto stored = readStored<TTSSettings>(kSettings);
  if (!stored) return TTSSettings{};
  logger()->info("[TTSSettings] Loaded from disk");
  return *stored;
}

core::Result<> save_tts_settings_to_disk(const TTSSettings& settings) {
  auto written = writeStored(kSettings, settings);
  if (written) logger()->info("[TTSSettings] Saved to disk");
  return written;
}

void load_tts_stats(TTSStats& stats) {
  auto stored = readStored<TTSStats>(kStats);
  // Returning before the assignment keeps the caller's counters intact when nothing usable was
  // stored.
  if (!stored) return;
  stats = *stored;
  logger()->info("[TTSStats] Loaded from disk");
}

// The result can be dropped because writeStored and pathOf have already logged any failure;
// callers carry on with the counters in memory.
void save_tts_stats_to_disk(const TTSStats& stats) { (void)writeStored(kStats, stats); }

std::vector<TTSHistoryEntry> load_tts_history() {
  auto stored = readStored<std::vector<TTSHistoryEntry>>(kHistory);
  if (!stored) return {};
  logger()->info("[TTSHistory] Loaded {} items", stored->size());
  return std::move(*stored);
}

void save_tts_history(const std::vector<TTSHistoryEntry>& history) {
  if (writeStored(kHistory, history)) logger()->info("[TTSHistory] Saved {} items", history.size());
}

}  // namespace tts
