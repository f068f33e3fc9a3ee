#pragma once
// The clock over the plan: whole seconds of wall-clock time, computed from the stored values at
// every reading (it never ticks by itself), and the commands that start, pause, reset, jump and
// restore it. Every timeline command answers the state read after its change and its save.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>

#include "features/timeline/records.h"
#include "core/result.h"
#include "features/timeline/state.h"

namespace timeline {

// Now, in whole Unix seconds of the clock in use; 0 before the epoch.
std::uint64_t unix_now();
std::uint64_t calculate_elapsed_seconds_sync(SharedState& state);
// Any thread: each value is copied under its own lock, one after another.
TimelineState get_state_sync(SharedState& state);
// The timeline overlay's state, compact JSON text, for the overlay server's thread.
std::string get_timeline_state_json(SharedState& state);

// Applies the file at a run's first successful load, leaving the clock restored at its stored
// seconds; later calls, and any after this run wrote the file, only answer the state.
QCoro::Task<core::Result<TimelineState>> timeline_init(SharedState& state);
TimelineState timeline_get_state(SharedState& state);
// Paused or restored: resumes; stopped: starts from 0; running: nothing. Saves in every case.
QCoro::Task<core::Result<TimelineState>> timeline_start(SharedState& state);
// Running: pauses at the elapsed time and saves; otherwise changes and saves nothing.
QCoro::Task<core::Result<TimelineState>> timeline_pause(SharedState& state);
// Back to 0: runs on from there when the running flag is set, else stops with no start time.
QCoro::Task<core::Result<TimelineState>> timeline_reset(SharedState& state);
// The elapsed time becomes `seconds` (any, past the end too), the clock keeping its state.
QCoro::Task<core::Result<TimelineState>> timeline_jump_to(std::uint64_t seconds, SharedState& state);

}  // namespace timeline
