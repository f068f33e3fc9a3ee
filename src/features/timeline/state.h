#pragma once
// The timeline's state record, part of the application's state: the plan and the clock's stored
// values, each behind its own lock (held only while a value is copied or written, never two at
// once but for the start time around the stored seconds), and the clock's two flags.
//
// The clock is stopped (neither flag), running (running only), paused (both) or restored (paused
// only: loaded from the file at a run's first opening of the Timeline screen). While it runs the
// stored seconds are 0 and the elapsed time is now minus the start time; otherwise the elapsed
// time is the stored seconds.
//
// The commands' changes run one at a time in their turn, off the event loop, each with its save
// in the same step, so the file always ends with the state of the last command.
#include <atomic>
#include <cstdint>
#include <optional>

#include "features/timeline/records.h"
#include "core/async.h"
#include "core/guarded.h"

namespace timeline {

struct SharedState {
  core::LazyGuarded<TimelineConfig> TIMELINE_CONFIG{&TimelineConfig::make_default};
  core::Guarded<std::optional<std::uint64_t>> TIMELINE_START_UNIX;  // Unix seconds
  core::Guarded<std::uint64_t> TIMELINE_PAUSED_ELAPSED;             // the stored seconds
  std::atomic<bool> TIMELINE_RUNNING{false};
  std::atomic<bool> TIMELINE_PAUSED{false};
  // Set once this run loaded the file or wrote it: memory is then the truth, and opening the
  // Timeline screen again must not put a running clock back to what the file holds.
  std::atomic<bool> file_applied{false};
  core::AsyncMutex turns;
};

}  // namespace timeline
