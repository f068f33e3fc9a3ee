/*
 * Two independent, stateless conversions that each read a borrowed span and return a newly
 * allocated float vector.
 */
#include "speech/audio.h"

#include <algorithm>

namespace speech {

std::vector<float> mixToMono(std::span<const float> interleaved, int channels) {
  // Zero and negative counts also leave here, so the divisions by the width below never see zero.
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  const auto width = static_cast<std::size_t>(channels);
  // Rounds up to keep a partial last frame: 7 samples in 2 channels give (7 + 1) / 2 = 4.
  std::vector<float> mono((interleaved.size() + width - 1) / width);
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    float sum = 0.0f;
    // The min stops that partial frame at the input's end.
    for (std::size_t i = frame * width; i < std::min(interleaved.size(), (frame + 1) * width); ++i)
      sum += interleaved[i];
    mono[frame] = sum / static_cast<float>(channels);
  }
  return mono;
}

std::vector<float> samplesFromInt16(std::span<const std::int16_t> samples) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32767.0f;
  return out;
}

}  // namespace speech
