/*
 * Compares the mel filterbanks with stored reference tables, and the log-mel spectrogram of real
 * speech with what the reference script computes from the same samples. The recording is decoded,
 * mixed and resampled once, then passed to both sides through raw float files. A last test checks
 * that a workspace carries nothing from one window into the next.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "speech/audio.h"
#include "speech/log_mel.h"
#include "support.h"

namespace {

using speech_test::testdata;

// A size mismatch is reported as a failure, and the common prefix is still compared so that no
// read goes past the shorter vector.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float worst = 0.0f;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(LogMel, FilterbanksMatchWhisperReferences) {
  for (auto [bands, file] : {std::pair{80, "mel_80_80x201_lef4.bin"}, {128, "mel_128_128x201_lef4.bin"}}) {
    SCOPED_TRACE(bands);
    const auto reference = speech_test::readFloats(testdata(file));
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(bands) * speech::kFftBins);
    EXPECT_LE(maxDifference(speech::melFilterbank(bands), reference), 1e-6f);
  }
}

// 44.1 kHz stereo 24-bit speech, read, mixed and resampled the way a recording would be.
std::vector<float> jfkAt16k() {
  // libsndfile expects the format field to be zero when it opens a file for reading, hence the
  // empty braces.
  SF_INFO info{};
  SNDFILE* file = sf_open(testdata("jfk.flac").toLocal8Bit().constData(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  // The empty result makes the caller's length check stop the test.
  if (!file) return {};
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
  EXPECT_EQ(sf_readf_float(file, interleaved.data(), info.frames), info.frames);
  sf_close(file);
  auto resampled = speech::resampleTo16k(speech::mixToMono(interleaved, info.channels), 44100);
  EXPECT_TRUE(resampled) << resampled.error();
  return resampled.value_or(std::vector<float>());
}

TEST(LogMel, SpeechMatchesTheReferenceScript) {
  const auto samples = jfkAt16k();
  // About 176000 samples, give or take 1600.
  ASSERT_NEAR(samples.size(), 11.0 * speech::kSampleRate, 0.1 * speech::kSampleRate);
  QTemporaryDir dir;
  const QString input = dir.filePath("samples.f32");
  // The script reads the resampled audio, so differences between resamplers cannot enter the
  // comparison.
  speech_test::writeFloats(input, samples);
  speech::LogMel::Workspace workspace;
  for (int bands : {80, 128}) {
    SCOPED_TRACE(bands);
    const QString output = dir.filePath(QStringLiteral("mel%1.f32").arg(bands));
    speech_test::runScript({"mel", "--mels", QString::number(bands), "--input", input, "--output", output});
    std::vector<float> mel;
    speech::LogMel(bands).compute(samples, mel, workspace);
    // The spectrogram covers a full window although the speech lasts only 11 s.
    ASSERT_EQ(mel.size(), static_cast<std::size_t>(bands) * speech::kWindowFrames);
    EXPECT_LE(maxDifference(mel, speech_test::readFloats(output)), 1e-4f);
  }
}

TEST(LogMel, SilenceAndAReusedWorkspace) {
  // Silence after a loud window sits at the floor everywhere (log10(1e-10) = -10, (-10 + 4) / 4):
  // nothing of the earlier window is left in the workspace.
  speech::LogMel mel(80);
  // Both compute calls share this workspace and the output vector, so leftovers in either would
  // show.
  speech::LogMel::Workspace workspace;
  std::vector<float> loud(speech::kWindowSamples);
  // A step of 0.05 radians per sample is about 127 Hz at 16 kHz, and the tone fills the whole
  // window.
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = std::sin(0.05f * static_cast<float>(i));
  std::vector<float> out;
  mel.compute(loud, out, workspace);
  mel.compute(std::vector<float>(100, 0.0f), out, workspace);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::abs(v + 1.5f) < 1e-6f; }));
}

}  // namespace
