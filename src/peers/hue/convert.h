#pragma once
// The streamer speaks hue in degrees and saturation and brightness in percent; the bridge speaks
// 0..65535 for hue, 0..254 for saturation and 1..254 for brightness. Inputs beyond 360 degrees
// or 100 percent are not refused: they stop at the upper limit (255 for saturation and
// brightness, one above the bridge's own maximum).
#include <cstdint>

namespace hue {

std::uint16_t hueFromDegrees(std::uint16_t degrees);
std::uint8_t saturationFromPercent(std::uint8_t percent);
std::uint8_t brightnessFromPercent(std::uint8_t percent);

// A brightness the bridge reports (its low 8 bits) as a percentage, 0..100.
std::uint8_t percentFromBrightness(std::uint8_t bri);

}  // namespace hue
