#pragma once
// Read-only views for the page: the latest audio level of every input, and the OBS connection as
// the application state records it (no request is sent for either).
#include <QCoro/QCoroTask>

#include <map>
#include <string>

#include "peers/obs/state.h"
#include "peers/obs/readings.h"
#include "core/result.h"

namespace obs {

// Never fails, and does not look at the connection: levels outlive it.
QCoro::Task<std::map<std::string, double>> get_audio_levels(SharedState& state);
QCoro::Task<core::Result<OBSStatus>> get_obs_status(SharedState& state);

}  // namespace obs
