/*
 * Keeps the tracker's two files: the settings, and the original transform of the tracked item.
 * Settings in use live in the shared record; a save writes the file and then the record, and
 * readers take snapshots. The saved transform is written when tracking starts, looked up by the
 * next start and removed after a restore that OBS accepted, so finding one for the same item means
 * that its last run was not undone.
 */
#include "features/mouse_tracker/settings.h"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "peers/storage.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace mouse_tracker {
namespace {

constexpr std::string_view kSettingsFile = "mouse_tracker_settings.json";
constexpr std::string_view kOriginalFile = "mouse_tracker_original.json";

// What OBS takes back through SetSceneItemTransform; the rest of a reported transform (the
// source's size, the computed width and height) is OBS's to work out.
constexpr std::array<std::string_view, 15> kRestoredKeys = {
    "positionX",   "positionY",    "rotation", "scaleX",    "scaleY",  "alignment",  "boundsType",  "boundsAlignment",
    "boundsWidth", "boundsHeight", "cropLeft", "cropRight", "cropTop", "cropBottom", "cropToBounds"};

auto logger() { return core::log("mouse_tracker"); }

}  // namespace

// A file that cannot be read gives the defaults, and the log line appears just for settings that
// came from disk.
MouseTrackerSettings load_tracker_settings() {
  auto read = storage::read_data_file<MouseTrackerSettings>(kSettingsFile);
  if (!read) return MouseTrackerSettings{};
  logger()->info("📂 Loaded mouse tracker settings from \"{}\"", (storage::get_data_dir() / kSettingsFile).string());
  return std::move(*read);
}

// Off the calling thread because the first access may have to read the file.
QCoro::Task<MouseTrackerSettings> get_mouse_tracker_settings(SharedState& state) {
  auto task = core::offThread([&state] { return state.TRACKER_SETTINGS.snapshot(); });
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> save_mouse_tracker_settings(MouseTrackerSettings settings, SharedState& state) {
  // The file first: settings in force that the file does not hold would be gone at the next start,
  // so a failed write leaves the ones in force as they were and is the command's error.
  auto task = core::offThreadInTurn(state.settings_turns, [&state, settings = std::move(settings)]() -> core::Result<> {
    if (auto written = storage::write_data_file(kSettingsFile, settings); !written)
      return core::fail(written.error().kind,
                        fmt::format("Failed to write mouse tracker settings: {}", written.error().text));
    state.TRACKER_SETTINGS.with([&](MouseTrackerSettings& live) { live = settings; });
    logger()->info("💾 Mouse tracker settings saved");
    return {};
  });
  co_return co_await std::move(task);
}

std::string get_settings_json(SharedState& state) {
  return core::json::dump(core::json::write(state.TRACKER_SETTINGS.snapshot()));
}

std::filesystem::path original_transform_file() { return storage::get_data_dir() / kOriginalFile; }

// Both the scene name and the id have to match. A transform saved for another item is passed over
// and its file left alone.
std::optional<Json> load_persisted_original(const std::string& scene_name, std::int64_t scene_item_id) {
  auto saved = storage::read_data_file<PersistedOriginal>(kOriginalFile);
  if (!saved || saved->scene_name != scene_name || saved->scene_item_id != scene_item_id) return std::nullopt;
  return std::move(saved->transform);
}

// The file holds one record, so this replaces what was saved before. A failed write does not stop
// tracking: the caller still has the transform in memory for the restore, and what is lost is
// recovery after a crash.
void save_persisted_original(const std::string& scene_name, std::int64_t scene_item_id, const Json& transform) {
  [[maybe_unused]] auto written =
      storage::write_data_file(kOriginalFile, PersistedOriginal{scene_name, scene_item_id, transform});
}

void clear_persisted_original() {
  [[maybe_unused]] auto removed =
      core::files::removeFile(original_transform_file(), core::files::holds<PersistedOriginal>());
}

// Copies the accepted keys that are present and leaves the input as it was. Input that is not an
// object yields just the two bounds.
Json sanitize_transform_for_restore(const Json& transform) {
  Json restored = Json::object();
  if (transform.is_object())
    for (auto key : kRestoredKeys)
      if (auto it = transform.find(key); it != transform.end()) restored[std::string(key)] = *it;
  // OBS reports bounds of 0 for an item without a bounding box but refuses values below 1 in a
  // request. So 0, a missing key and a value that is not a number become 1.0, while 1280 stays
  // 1280.
  for (const char* bound : {"boundsWidth", "boundsHeight"}) {
    auto it = restored.find(bound);
    if (it == restored.end() || !it->is_number() || it->get<double>() < 1.0) restored[bound] = 1.0;
  }
  return restored;
}

}  // namespace mouse_tracker
