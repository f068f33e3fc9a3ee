#pragma once
// "timeline_data.json" in the hidden home data folder: the plan and the clock's stored values,
// written whole after every change. The clock's start time and paused flag are written too, but a
// run never takes them back (a restored clock starts paused).
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "features/timeline/clock.h"
#include "features/timeline/records.h"
#include "core/result.h"
#include "features/timeline/state.h"
#include "core/off_thread.h"

namespace timeline {

// A section with a fresh id.
TimelineSection make_section(std::string key, std::optional<std::string> subkey, std::uint32_t start_minutes,
                             std::uint32_t duration_minutes, std::string color);

// ~/.corvuline/timeline_data.json (".corvuline" under the working folder without a home). Creates
// nothing.
std::filesystem::path get_timeline_path();
// The file's record; nullopt when it is missing, unreadable or not one (silently). Blocks on the disk.
std::optional<PersistedTimelineData> load_timeline_data();
// Writes the state as it stands; a failure is logged as "[Timeline] Failed to save: {}" and
// answered. A file there that does not hold the record is set aside first. Blocks on the disk.
core::Result<> save_timeline_data_sync(SharedState& state);

// What the file is written from, to put back after a write that failed.
struct StoredValues {
  TimelineConfig config;
  std::optional<std::uint64_t> started_at_unix;
  std::uint64_t paused_elapsed_seconds = 0;
  bool running = false;
  bool paused = false;
  bool file_applied = false;

  static StoredValues of(SharedState& state);
  void restore(SharedState& state) const;
};

// One command's step in its turn, off the event loop: `change` edits the state and answers whether
// the file is to be written, which then happens in the same step; the command answers the state
// read after both. A write that fails puts the state back as it was, which is what the file
// holds, and is the command's error.
template <class Change>
QCoro::Task<core::Result<TimelineState>> change_in_turn(SharedState& state, Change change) {
  auto step =
      core::offThreadInTurn(state.turns, [&state, change = std::move(change)]() mutable -> core::Result<TimelineState> {
        const auto before = StoredValues::of(state);
        if (change()) {
          if (auto saved = save_timeline_data_sync(state); !saved) {
            before.restore(state);
            return core::fail(std::move(saved.error()));
          }
        }
        return get_state_sync(state);
      });
  co_return co_await std::move(step);
}

}  // namespace timeline
