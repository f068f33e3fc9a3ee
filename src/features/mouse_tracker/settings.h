#pragma once
// The mouse tracker's two files in the home data folder: the settings, and the saved original
// transform of the tracked item that outlives a crash while tracking; and the clean-up that makes
// a saved transform one OBS takes back.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "features/mouse_tracker/records.h"
#include "features/mouse_tracker/state.h"
#include "core/result.h"

namespace mouse_tracker {

// Commands. The settings are read and written off the event loop.
QCoro::Task<MouseTrackerSettings> get_mouse_tracker_settings(SharedState& state);
// The new settings hold in memory even when the file cannot be written.
QCoro::Task<core::Result<>> save_mouse_tracker_settings(MouseTrackerSettings settings, SharedState& state);

// The settings as compact JSON text, for the cursor server.
std::string get_settings_json(SharedState& state);

// The saved original. All block on the disk; failures are not reported.
std::filesystem::path original_transform_file();
// The transform saved for exactly this scene and item; nullopt otherwise.
std::optional<Json> load_persisted_original(const std::string& scene_name, std::int64_t scene_item_id);
void save_persisted_original(const std::string& scene_name, std::int64_t scene_item_id, const Json& transform);
void clear_persisted_original();

// The members OBS takes back of a transform it reported, with bounds of at least 1.
Json sanitize_transform_for_restore(const Json& transform);

}  // namespace mouse_tracker
