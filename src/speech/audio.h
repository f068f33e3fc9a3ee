#pragma once
// Sample conversions between what an input device or file gives and what the front end takes.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace speech {

// Interleaved frames to mono: each frame's sum divided by the channel count. A last frame with
// fewer samples is divided by the full count too. One channel is returned unchanged.
std::vector<float> mixToMono(std::span<const float> interleaved, int channels);

// Signed 16-bit samples as floats: s / 32767, so -32768 lands a little below -1.
std::vector<float> samplesFromInt16(std::span<const std::int16_t> samples);

// Mono samples at `rate` Hz resampled to the front end's 16 kHz (band-limited sinc). Part of the
// runtime's module (speech/runtime.h): the program reaches it through a transcription only.
core::Result<std::vector<float>> resampleTo16k(std::span<const float> mono, std::uint32_t rate);

}  // namespace speech
