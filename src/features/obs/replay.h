#pragma once
// The replay buffer: start, stop, toggle, read whether it runs, and save it to a file.
#include <QCoro/QCoroTask>

#include <chrono>

#include "peers/obs/state.h"
#include "peers/obs/readings.h"
#include "core/result.h"

namespace obs {

QCoro::Task<core::Result<bool>> start_replay_buffer(SharedState& state);
QCoro::Task<core::Result<bool>> stop_replay_buffer(SharedState& state);
// Whether the buffer runs after the toggle.
QCoro::Task<core::Result<bool>> toggle_replay_buffer(SharedState& state);
QCoro::Task<core::Result<ReplayBufferStatus>> get_replay_buffer_status(SharedState& state);
// OBS answers "SaveReplayBuffer" before the file is written, so the path is learnt by asking for
// the last replay until it differs from the one before the save; null when none appears in time.
QCoro::Task<core::Result<OBSReplaySaveResult>> save_replay_buffer(SharedState& state);

}  // namespace obs
