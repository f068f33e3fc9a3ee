#pragma once
// The two histories of redemptions, each in memory (newest first, at most 50 entries) and in its
// file in the application-support folder, rewritten whole after every addition:
// - finished scene switches ("completed", "skipped") in "redemption_history.json";
// - light-scene changes in "smart_home_history.json".
// Each file is a JSON array of its entries, pretty-printed with a two-space indent, no line break
// at the end ("[]" when empty). A longer file is read in full; only an addition cuts the list.
//
// A file that exists but cannot be read or parsed counts as empty and is moved aside
// ("<name>.bad-<UTC time stamp>") before the next write, so no entry it held is lost unseen.
#include <QCoro/QCoroTask>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "features/redemptions/records.h"
#include "features/redemptions/state.h"
#include "core/result.h"

namespace redemptions {

inline constexpr std::size_t kHistoryLimit = 50;

// ---- files (blocking; the procedures below run them on a worker thread) --------------------

// The path of one of the module's files in the application-support folder; creates the folder
// when missing. Fails with "Could not find data directory" or "Failed to create data directory: {}".
core::Result<std::filesystem::path> redemptions_file_path(std::string_view name);

// The file's path; creates the application-support folder when missing. Fails with "Could not
// find data directory" or "Failed to create data directory: {}".
core::Result<std::filesystem::path> get_history_path();
// The stored list in file order; empty on any failure (logged, never returned).
std::vector<QueuedSceneSwitch> load_history();
// Writes the whole list; failures are logged only.
void save_history(const std::vector<QueuedSceneSwitch>& history);

core::Result<std::filesystem::path> get_smart_home_history_path();
std::vector<SceneChangeHistoryEntry> load_smart_home_history();
void save_smart_home_history(const std::vector<SceneChangeHistoryEntry>& history);

// ---- the in-memory histories -----------------------------------------------------------------
// Each runs under its history's lock from the first read of the file through the write, so two
// additions never interleave and the file always receives a whole list.

// Adds a finished switch (status "completed" or "skipped") at the front, cuts the list to 50 and
// writes it. Returns the count after the insertion, for the caller's log line.
QCoro::Task<std::size_t> add_to_scene_switch_history(RedemptionsState& state, QueuedSceneSwitch entry);
// Adds a light-scene change at the front, cuts the list to 50 and writes it. Never fails.
QCoro::Task<> add_to_history(RedemptionsState& state, SceneChangeHistoryEntry entry);

// Copies of the histories for the status commands, the file read first when it has not been.
QCoro::Task<std::vector<QueuedSceneSwitch>> scene_switch_history(RedemptionsState& state);
QCoro::Task<std::vector<SceneChangeHistoryEntry>> smart_home_history(RedemptionsState& state);

}  // namespace redemptions
