#pragma once
// Streaming and recording: the two toggles (fire and forget: OBS's answer is not awaited), the
// status of both outputs, the list of outputs and the video settings.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "peers/obs/state.h"
#include "peers/obs/readings.h"
#include "core/result.h"

namespace obs {

// True once the request is written; whether OBS acted shows in the next get_divede_status.
QCoro::Task<core::Result<bool>> toggle_divede(SharedState& state);
QCoro::Task<core::Result<bool>> toggle_recording(SharedState& state);
QCoro::Task<core::Result<DivedeStatus>> get_divede_status(SharedState& state);
QCoro::Task<core::Result<std::vector<std::string>>> get_outputs(SharedState& state);
QCoro::Task<core::Result<OBSOutputSettings>> get_output_settings(SharedState& state);

}  // namespace obs
