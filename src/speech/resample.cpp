// The resampler, apart from the sample conversions: it needs libsamplerate, which only the speech
// runtime's module links.
#include "speech/audio.h"

#include <samplerate.h>

#include <cmath>

#include <fmt/format.h>

#include "speech/log_mel.h"

namespace speech {

core::Result<std::vector<float>> resampleTo16k(std::span<const float> mono, std::uint32_t rate) {
  if (rate == kSampleRate) return std::vector<float>(mono.begin(), mono.end());
  const double ratio = static_cast<double>(kSampleRate) / rate;
  if (rate == 0 || !src_is_valid_ratio(ratio))
    return core::fail(core::ErrorKind::BadInput,
                      fmt::format("Audio at {} Hz cannot be converted to {} Hz", rate, kSampleRate));
  if (mono.empty()) return std::vector<float>();
  std::vector<float> out(static_cast<std::size_t>(std::ceil(mono.size() * ratio)) + 1);
  SRC_DATA data{};
  data.data_in = mono.data();
  data.input_frames = static_cast<long>(mono.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  // The fastest band-limited converter: it keeps 80 % of the 8 kHz band, all that speech needs,
  // and takes a third of the medium one's time, which a dictation waits for.
  if (int error = src_simple(&data, SRC_SINC_FASTEST, 1))
    return core::fail(fmt::format("Audio could not be resampled: {}", src_strerror(error)));
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  return out;
}

}  // namespace speech
