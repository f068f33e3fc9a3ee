/*
 * Answers both views from memory: a snapshot of the audio levels, and five connection fields
 * copied in one access to the state.
 */
#include "features/obs/status.h"

#include "peers/obs/connection.h"

namespace obs {

QCoro::Task<std::map<std::string, double>> get_audio_levels(SharedState& state) {
  co_return state.readings->AUDIO_LEVELS.snapshot();
}

QCoro::Task<core::Result<OBSStatus>> get_obs_status(SharedState& state) {
  co_return state.with([](const State& obs) {
    return OBSStatus{obs.connected, obs.host, obs.port, obs.streaming, obs.recording};
  });
}

}  // namespace obs
