#pragma once
// Inputs, their mute state and their volume: the page's terms (an input name, a mute flag, a
// volume in percent or decibels) translated into obs-websocket requests. The readers wait for
// OBS's answer; the setters and the toggle only send their request.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>
#include <vector>

#include "peers/obs/state.h"
#include "peers/obs/readings.h"
#include "core/result.h"

namespace obs {

QCoro::Task<core::Result<std::vector<std::string>>> get_inputs(SharedState& state);
QCoro::Task<core::Result<bool>> get_input_mute(std::string input_name, SharedState& state);
QCoro::Task<core::Result<bool>> set_input_mute(std::string input_name, bool muted, SharedState& state);
// Also called by the voice commands. True once the request is written.
QCoro::Task<core::Result<bool>> toggle_mute(std::string input_name, SharedState& state);
QCoro::Task<core::Result<OBSInputVolume>> get_input_volume(std::string input_name, SharedState& state);
// Returns the percent it was given.
QCoro::Task<core::Result<std::uint8_t>> set_input_volume(std::string input_name, std::uint8_t volume,
                                                         SharedState& state);
// Returns the decibels sent, clamped to -100..26.
QCoro::Task<core::Result<double>> set_input_volume_db(std::string input_name, double volume_db, SharedState& state);

}  // namespace obs
