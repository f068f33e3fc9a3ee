/*
 * Converts between the two scales in whole numbers, widening to 64 bits before multiplying and,
 * towards the bridge, capping before narrowing so that a large input cannot wrap round.
 */
#include "peers/hue/convert.h"

#include <algorithm>

namespace hue {
namespace {

// round(numerator / denominator) with halves going up, for non-negative values.
std::uint64_t rounded(std::uint64_t numerator, std::uint64_t denominator) {
  // 180 degrees is 32767.5 on the bridge's scale and becomes 32768.
  return (2 * numerator + denominator) / (2 * denominator);
}

template <class T>
T limited(std::uint64_t value, std::uint64_t max) {
  return static_cast<T>(std::min(value, max));
}

}  // namespace

std::uint16_t hueFromDegrees(std::uint16_t degrees) {
  return limited<std::uint16_t>(rounded(std::uint64_t{degrees} * 65535, 360), 65535);
}

std::uint8_t saturationFromPercent(std::uint8_t percent) {
  return limited<std::uint8_t>(rounded(std::uint64_t{percent} * 254, 100), 255);
}

std::uint8_t brightnessFromPercent(std::uint8_t percent) {
  // Scaled to 0..253 and shifted by one: 0 gives 1, 50 gives 128, 100 gives 254.
  return limited<std::uint8_t>(rounded(std::uint64_t{percent} * 253, 100) + 1, 255);
}

std::uint8_t percentFromBrightness(std::uint8_t bri) {
  // Even 255 rounds to 100, so no cap is needed.
  return static_cast<std::uint8_t>(rounded(std::uint64_t{bri} * 100, 254));
}

}  // namespace hue
