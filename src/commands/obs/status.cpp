/*
 * Answers two queries without sending a request here: a snapshot of the audio levels, and a status
 * copied within a single access to the state.
 */
#include "commands/obs/status.h"

#include "commands/obs/connection.h"

namespace obs {

QCoro::Task<std::map<std::string, double>> get_audio_levels() { co_return AUDIO_LEVELS().snapshot(); }

QCoro::Task<core::Result<OBSStatus>> get_obs_status(state::AppState& state) {
  co_return state.obs.with([](const state::OBSState& obs) {
    return OBSStatus{obs.connected, obs.host, obs.port, obs.streaming, obs.recording};
  });
}

}  // namespace obs
