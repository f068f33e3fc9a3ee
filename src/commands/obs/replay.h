#pragma once
// The replay buffer: start, stop, toggle, read whether it runs, and save it to a file.
#include <QCoro/QCoroTask>

#include <chrono>

#include "app/state.h"
#include "commands/obs/readings.h"
#include "core/result.h"

namespace obs {

QCoro::Task<core::Result<bool>> start_replay_buffer(state::AppState& state);
QCoro::Task<core::Result<bool>> stop_replay_buffer(state::AppState& state);
// Whether the buffer runs after the toggle.
QCoro::Task<core::Result<bool>> toggle_replay_buffer(state::AppState& state);
QCoro::Task<core::Result<ReplayBufferStatus>> get_replay_buffer_status(state::AppState& state);
// OBS answers "SaveReplayBuffer" before the file is written, so the path is learnt by asking for
// the last replay until it differs from the one before the save; null when none appears in time.
QCoro::Task<core::Result<OBSReplaySaveResult>> save_replay_buffer(state::AppState& state);

// How often, and how many times, a save asks OBS for the new file; tests shorten the interval.
struct ReplaySavePolling {
  std::chrono::milliseconds interval{500};
  int attempts = 6;
};
ReplaySavePolling& replay_save_polling();

}  // namespace obs
