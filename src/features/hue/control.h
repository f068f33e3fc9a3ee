#pragma once
// Switching, dimming and colouring lights and rooms. The page's commands take the bridge from the
// shared Hue state and wait as long as the connection lasts; the helpers that automations call
// read "hue_config.json" on every call and give the bridge 5 seconds. Both fail when the bridge
// refuses any part of the change, with its reason. Percentages run 0 to 100: the page's commands
// refuse more, the automation helpers take more as 100 (and log it).
#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>

#include "peers/hue/records.h"
#include "peers/hue/state.h"
#include "core/result.h"

namespace hue {

QCoro::Task<core::Result<>> hue_toggle_light(std::string lightId, bool on, SharedState& state);
// Brightness in percent (0 to 100); any brightness also switches the light on.
QCoro::Task<core::Result<>> hue_set_brightness(std::string lightId, std::uint8_t brightness, SharedState& state);
// Hue in degrees, saturation in percent (0 to 100); also switches the light on.
QCoro::Task<core::Result<>> hue_set_color(std::string lightId, std::uint16_t hueDegrees, std::uint8_t saturation,
                                          SharedState& state);
QCoro::Task<core::Result<>> hue_toggle_room(std::string roomId, bool on, SharedState& state);
QCoro::Task<core::Result<>> hue_set_room_brightness(std::string roomId, std::uint8_t brightness, SharedState& state);

QCoro::Task<core::Result<>> set_color_direct(std::string lightId, std::uint16_t hueDegrees, std::uint8_t saturation);
QCoro::Task<core::Result<>> toggle_light_direct(std::string lightId, bool on);
QCoro::Task<core::Result<>> set_brightness_direct(std::string lightId, std::uint8_t brightness);
QCoro::Task<core::Result<Light>> get_light_state_direct(std::string lightId);

}  // namespace hue
