/*
 * Checks the path from recorded samples to 16 kHz mono floats: integer samples become floats,
 * channels are averaged, and the rate is converted. Resampling is judged by measuring a generated
 * tone with a Fourier transform, mixing by values small enough to work out by hand.
 */
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "speech/audio.h"
#include "speech/log_mel.h"

namespace {

// The frequency in whole hertz of the strongest bin of one second of 16 kHz audio.
int peakFrequency(const std::vector<float>& samples, std::size_t from) {
  // One second of samples makes the bins 1 Hz apart, so the index of a bin is its frequency. The
  // caller must leave n samples after from.
  const int n = speech::kSampleRate;
  std::vector<float> in(samples.begin() + static_cast<std::ptrdiff_t>(from),
                        samples.begin() + static_cast<std::ptrdiff_t>(from) + n);
  std::vector<fftwf_complex> out(n / 2 + 1);
  // FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite the input
  // filled above.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  int best = 0;
  for (int k = 1; k <= n / 2; ++k)
    if (std::hypot(out[k][0], out[k][1]) > std::hypot(out[best][0], out[best][1])) best = k;
  return best;
}

TEST(Resampling, ToneKeepsItsPitchAndDuration) {
  for (std::uint32_t rate : {44100u, 48000u, 8000u}) {
    SCOPED_TRACE(rate);
    std::vector<float> tone(3 * rate);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    auto resampled = speech::resampleTo16k(tone, rate);
    ASSERT_TRUE(resampled) << resampled.error();
    EXPECT_NEAR(static_cast<double>(resampled->size()), 3.0 * speech::kSampleRate, 2.0);
    // The middle one of the three seconds is measured, away from both ends of the resampled tone.
    EXPECT_EQ(peakFrequency(*resampled, speech::kSampleRate), 440);
  }
}

TEST(Resampling, SixteenKilohertzAndEmptyInputPassThrough) {
  const std::vector<float> samples{0.25f, -0.5f, 1.0f};
  EXPECT_EQ(speech::resampleTo16k(samples, 16000).value(), samples);
  EXPECT_TRUE(speech::resampleTo16k({}, 44100).value().empty());
}

TEST(Resampling, RefusesRatesItCannotConvert) {
  // Zero and a rate far too low both have to come back as an error that names the rate.
  for (std::uint32_t rate : {0u, 10u}) {
    auto resampled = speech::resampleTo16k(std::vector<float>(100, 0.1f), rate);
    ASSERT_FALSE(resampled) << rate;
    EXPECT_EQ(resampled.error().text, fmt::format("Audio at {} Hz cannot be converted to 16000 Hz", rate));
  }
}

TEST(MonoMix, StereoSixteenBitChunk) {
  const std::vector<std::int16_t> chunk{32767, -32767, 16384, 16384};
  const auto mono = speech::mixToMono(speech::samplesFromInt16(chunk), 2);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[0], 0.0f);
  EXPECT_FLOAT_EQ(mono[1], 16384.0f / 32767.0f);
  // Dividing by 32767 puts the lowest 16-bit value slightly below -1, and it is not clamped.
  EXPECT_FLOAT_EQ(speech::samplesFromInt16(std::vector<std::int16_t>{-32768})[0], -32768.0f / 32767.0f);
}

TEST(MonoMix, ShortLastFrameIsDividedByTheFullChannelCount) {
  const std::vector<float> chunk{0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
  // With two channels the last frame holds just 0.9 and gives 0.9 / 2 = 0.45; with three it holds
  // 0.7 and 0.9 and gives 1.6 / 3.
  const std::vector<std::pair<int, std::vector<float>>> cases{
      {2, {0.2f, 0.6f, 0.45f}}, {3, {0.3f, 1.6f / 3.0f}}, {1, chunk}};
  for (const auto& [channels, expected] : cases) {
    SCOPED_TRACE(channels);
    const auto mono = speech::mixToMono(chunk, channels);
    ASSERT_EQ(mono.size(), expected.size());
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], expected[i]);
  }
}

}  // namespace
