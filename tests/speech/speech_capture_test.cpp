/*
 * Runs microphone capture and transcription on a rig with a fake input and a transcriber that
 * records what it was given, then runs the capture on PortAudio with a private PulseAudio daemon.
 * capture_audio() blocks while IS_RECORDING is set, so tests that record set the flag first, run
 * it on a thread of its own, wait until the input has started, feed it, clear the flag and join
 * before they read the result. Audio files take the other way in, through the
 * transcribe_audio_file command. The samples and rate seen by the transcriber show how they were
 * mixed.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <sys/prctl.h>
#include <poll.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <thread>

#include "features/whisper/capture.h"
#include "features/whisper/models.h"
#include "features/whisper/state.h"
#include "speech/runtime.h"
#include "support/pulse_rig.h"
#include "support/speech_rig.h"
#include "support/support.h"

using core::json::Json;
using testing_support::call;
using testing_support::waitUntil;

namespace {

namespace fs = std::filesystem;

// Waits for the buffer's lock inside a coroutine and returns a copy made while the lock is held.
// The state is a parameter and not a capture, because a coroutine frame keeps its parameters but
// not the captures of the lambda it came from.
std::vector<float> bufferNow(whisper::State& state) {
  return testing_support::run([](whisper::State& state) -> QCoro::Task<std::vector<float>> {
    auto pendingBuffer = state.AUDIO_BUFFER.lock();
    auto buffer = co_await std::move(pendingBuffer);
    std::vector<float> copy = *buffer;  // `co_return` of the lvalue would move it out
    co_return copy;
  }(state));
}
std::uint32_t rateNow(whisper::State& state) {
  return testing_support::run([](whisper::State& state) -> QCoro::Task<std::uint32_t> {
    auto pendingRate = state.SAMPLE_RATE.lock();
    auto rate = co_await std::move(pendingRate);
    std::uint32_t copy = *rate;
    co_return copy;
  }(state));
}

// Puts a model (the smallest test model) into the dictation slot, as a load would.
void loadDictationModel(whisper::State& state, const std::string& id = "tiny") {
  // The model is loaded before the slot is locked; value() throws if the test model cannot be
  // loaded.
  auto model =
      speech::runtime::loadModel(QString::fromStdString(testing_support::testModel("en-f16").string())).value();
  // The id and the model are passed by value, so the coroutine frame owns them for as long as it
  // waits for the slot.
  testing_support::run(
      [](whisper::State& state, std::string id, std::shared_ptr<const speech::Model> model) -> QCoro::Task<> {
        auto pendingSlot = state.WHISPER_MODEL.lock();
        auto slot = co_await std::move(pendingSlot);
        *slot = whisper::WhisperModelWrapper{id, model};
      }(state, id, model));
}

TEST(MicrophoneCapture, RecordsMonoWhileTheFlagIsSetAndDropsChunksThatFindTheBufferBusy) {
  testing_support::SpeechRig rig;
  // Set before the thread starts: capture_audio() with a clear flag would open the stream and
  // close it at once.
  rig.whisper.IS_RECORDING = true;
  std::thread capture([&] { EXPECT_TRUE(whisper::capture_audio(rig.whisper)); });
  ASSERT_TRUE(waitUntil([&] { return rig.input->started.load(); }));

  // Mixed in pairs this gives 0.3, 0 and 0.3. The lone 0.6 is still divided by the two channels,
  // as if the missing sample were zero.
  rig.input->feed({0.2f, 0.4f, -1.0f, 1.0f, 0.6f});  // five stereo samples: the last frame is short
  {
    // The guard lives to the end of this block, so the feed inside it finds the buffer locked and
    // the next one, after the block, does not.
    auto busy = rig.whisper.AUDIO_BUFFER.try_lock();
    ASSERT_TRUE(busy);
    rig.input->feed({0.9f, 0.9f});  // lost, not kept for later
  }
  // Averages to 0, the fourth sample; a chunk kept from the busy moment would put 0.9 in its
  // place.
  rig.input->feed({0.5f, -0.5f});
  rig.whisper.IS_RECORDING = false;
  rig.input->feed({0.7f, 0.7f});  // after the flag: ignored while the stream is still open
  capture.join();

  auto samples = bufferNow(rig.whisper);
  // Three frames from the first feed and one from the third; the second and the last feed add
  // nothing.
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_FLOAT_EQ(samples[0], 0.3f);
  EXPECT_FLOAT_EQ(samples[1], 0.0f);
  EXPECT_FLOAT_EQ(samples[2], 0.3f);
  EXPECT_FLOAT_EQ(samples[3], 0.0f);
  EXPECT_EQ(rateNow(rig.whisper), 48000u);
  EXPECT_FALSE(rig.input->open.load()) << "the stream is closed at the end";
  EXPECT_TRUE(rig.logs.contains("[Whisper] Using audio device: Test Microphone"));
  EXPECT_TRUE(rig.logs.contains("[Whisper] Audio config: 48000Hz, 2 channels"));
  EXPECT_TRUE(rig.logs.contains("[Whisper] Audio capture stopped"));
}

// Each step of opening the microphone fails in turn. A missing name is the exception: it stops the
// name command but not the capture, which needs the name only for its log line.
TEST(MicrophoneCapture, SetUpFailuresAndTheMicrophoneNameAnswerTheirTexts) {
  const struct {
    const char* name;
    void (*setUp)(testing_support::FakeInput&);
    const char* capture;  // nullptr: the capture succeeds
    const char* micName;
  } cases[] = {
      {"no device", [](auto& in) { in.present = false; }, "No input device available", "No input device available"},
      {"no config", [](auto& in) { in.configError = "busy"; }, "Failed to get input config: busy", "Test Microphone"},
      {"no stream", [](auto& in) { in.openError = "refused"; }, "Failed to build input stream: refused",
       "Test Microphone"},
      {"no start", [](auto& in) { in.startError = "stuck"; }, "Failed to play stream: stuck", "Test Microphone"},
      {"no name", [](auto& in) { in.nameError = "unreadable"; }, nullptr,
       "Could not read default mic name: unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SpeechRig rig;
    c.setUp(*rig.input);
    auto& core = rig.core;
    auto captured = whisper::capture_audio(rig.whisper);  // the flag is clear: a good capture opens and closes at once
    if (c.capture) {
      ASSERT_FALSE(captured);
      EXPECT_EQ(captured.error().text, c.capture);
    } else {
      EXPECT_TRUE(captured);
      EXPECT_TRUE(rig.logs.contains("[Whisper] Using audio device: ")) << "the name is only for the log";
    }
    // Holds for failures too: a stream that was opened but would not start must not stay open.
    EXPECT_FALSE(rig.input->open.load());
    auto name = call(core, "get_default_mic_name");
    EXPECT_EQ(*core::json::parse(name.json), c.micName);
    // The table has no column for success: a micName of "Test Microphone" is the one answer that
    // is a name and not an error text.
    EXPECT_EQ(name.ok, std::string(c.micName) == "Test Microphone");
  }
}

TEST(Transcription, JoinsTheSegmentsWithTheDictationModelAndNeedsOne) {
  testing_support::SpeechRig rig;
  auto noModel = testing_support::run(whisper::transcribe_audio(rig.whisper, {0.1f}, 16000));
  ASSERT_FALSE(noModel);
  EXPECT_EQ(noModel.error().text, "Model not loaded");
  // The start line is logged even though the call then fails for want of a model.
  EXPECT_TRUE(rig.logs.contains("[Whisper] Starting transcription..."));

  loadDictationModel(rig.whisper);
  // The segments are joined with a space and the whole is trimmed afterwards. So " Hello" and "
  // world" keep two spaces between the words, while the space at the front goes.
  const struct {
    std::vector<std::string> segments;
    std::string text;
  } cases[] = {
      {{" Hello", " world"}, "Hello  world"},
      {{}, ""},
      {{"  spaced out \n"}, "spaced out"},
  };
  for (const auto& c : cases) {
    rig.transcriberLog->segments = c.segments;
    auto text = testing_support::run(whisper::transcribe_audio(rig.whisper, {0.25f, -0.25f}, 22050));
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, c.text);
    // Samples and rate reach the transcriber as they were given; nothing is resampled on the way.
    EXPECT_EQ(rig.transcriberLog->samples, (std::vector<float>{0.25f, -0.25f}));
    EXPECT_EQ(rig.transcriberLog->rate, 22050u);
    EXPECT_TRUE(rig.logs.contains("[Whisper] Transcription complete: \"" + c.text + "\""));
  }
}

// Writes interleaved float frames as a WAV file of the given sample kind.
void writeWav(const fs::path& path, int subtype, int channels, int rate, const std::vector<float>& frames) {
  // libsndfile takes rate, channels and format from this struct when writing, and zeroing it keeps
  // the other fields defined.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The count is in single samples over all channels, not in frames, so it must be a multiple of
  // the channel count.
  sf_write_float(file, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(file);
}

// The info struct must come in zeroed, since libsndfile looks at its format before reading; it
// goes back filled with the file's rate, channels and frame count.
std::vector<float> readFloats(const fs::path& path, SF_INFO& info) {
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr);
  // Interleaved samples: frames times channels, so the caller has to step by info.channels to
  // follow one channel.
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_float(file, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(file);
  return frames;
}

TEST(Transcription, WavFilesOfEveryIntegerWidthAreMixedToMonoAtTheirRate) {
  testing_support::SpeechRig rig;
  auto& core = rig.core;
  auto file = [&](const std::string& path) {
    return call(core, "transcribe_audio_file", core::json::dump(Json{{"filePath", path}}));
  };
  // The path does not matter here: the missing model is reported before the file is opened.
  EXPECT_EQ(file("/nowhere.wav").json, R"("Model not loaded")");
  loadDictationModel(rig.whisper);
  rig.transcriberLog->segments = {" And so my fellow Americans"};

  SF_INFO jfkInfo{};
  auto jfk = readFloats(fs::path(CORVULINE_TESTDATA_DIR) / "jfk.flac", jfkInfo);
  std::vector<float> stereo;  // left the speech, right the speech at half level
  for (int i = 0; i < jfkInfo.frames; ++i) {
    // Takes the first channel of each frame. The two output channels differ in level, so code that
    // used just one of them, or added them without halving, would miss the expected mix.
    stereo.push_back(jfk[static_cast<std::size_t>(i * jfkInfo.channels)] * 0.9f);
    stereo.push_back(jfk[static_cast<std::size_t>(i * jfkInfo.channels)] * 0.45f);
  }
  const auto wav16 = rig.home.path() / "jfk16.wav";
  writeWav(wav16, SF_FORMAT_PCM_16, 2, 44100, stereo);
  // What the file holds as 16-bit integers, mixed as the Part's rule says.
  std::vector<float> expected;
  {
    // Reads the integers back from the file, so the rounding done when it was written is part of
    // the expected values and the limit below can be tight.
    SF_INFO info{};
    SNDFILE* f = sf_open(wav16.c_str(), SFM_READ, &info);
    std::vector<short> raw(static_cast<std::size_t>(info.frames * 2));
    sf_read_short(f, raw.data(), static_cast<sf_count_t>(raw.size()));
    sf_close(f);
    // Each integer is divided by 32767 and the pair is averaged: 32767 on the left and 0 on the
    // right would give 0.5.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
      expected.push_back((static_cast<float>(raw[i]) / 32767.0f + static_cast<float>(raw[i + 1]) / 32767.0f) / 2.0f);
  }

  auto reply = file(wav16.string());
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(*core::json::parse(reply.json), "And so my fellow Americans");
  EXPECT_EQ(rig.transcriberLog->rate, 44100u);
  ASSERT_EQ(rig.transcriberLog->samples.size(), expected.size());
  float worst = 0;
  // Collects the largest difference and checks it once, instead of reporting thousands of samples
  // one by one.
  for (std::size_t i = 0; i < expected.size(); ++i)
    worst = std::max(worst, std::abs(rig.transcriberLog->samples[i] - expected[i]));
  EXPECT_LT(worst, 1e-6f);
  EXPECT_TRUE(rig.logs.contains("[Whisper] Audio file: 44100Hz, 2 channels"));

  // Float samples as they are.
  const auto wavFloat = rig.home.path() / "float.wav";
  // The 1.5 lies beyond full scale and must come through without being clipped.
  writeWav(wavFloat, SF_FORMAT_FLOAT, 1, 16000, {0.5f, -0.25f, 1.5f});
  ASSERT_TRUE(file(wavFloat.string()).ok);
  EXPECT_EQ(rig.transcriberLog->samples, (std::vector<float>{0.5f, -0.25f, 1.5f}));

  // 24-bit and 32-bit integers are speech too, at full scale: the mix of the written floats within
  // the 24-bit step, never an empty recording.
  std::vector<float> mixed;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) mixed.push_back((stereo[i] + stereo[i + 1]) / 2.0f);
  for (const int subtype : {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}) {
    const auto wide = rig.home.path() / (subtype == SF_FORMAT_PCM_24 ? "jfk24.wav" : "jfk32.wav");
    writeWav(wide, subtype, 2, 44100, stereo);
    // Cleared so that the samples of the previous file cannot pass for those of this one.
    rig.transcriberLog->samples.clear();
    reply = file(wide.string());
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(*core::json::parse(reply.json), "And so my fellow Americans") << wide;
    EXPECT_EQ(rig.transcriberLog->rate, 44100u);
    ASSERT_EQ(rig.transcriberLog->samples.size(), mixed.size()) << wide;
    float off = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i)
      off = std::max(off, std::abs(rig.transcriberLog->samples[i] - mixed[i]));
    // Wider integers are compared with the floats they were written from, not with integers read
    // back, so this also catches a wrong scale.
    EXPECT_LT(off, 1e-6f) << wide;
  }

  // A header with a rate of 0, a file that is no WAV, and none at all.
  std::string header =
      std::string("RIFF\x2e\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\0\0\0\0\0\0\0\0\x02\0\x10\0data\x04\0\0\0", 44) +
      std::string(4, '\0');
  // The length of 44 is passed to the string explicitly, because the header contains zero bytes
  // and would otherwise end at the first of them.
  testing_support::put(rig.home.path() / "rate0.wav", header);
  testing_support::put(rig.home.path() / "notes.wav", "just some text, no sound");
  // Only the rate case has its full text here; the other two are compared up to the colon.
  const std::pair<fs::path, std::string> refusals[] = {
      {rig.home.path() / "rate0.wav", "Failed to open audio file: sample rate is 0"},
      {rig.home.path() / "notes.wav", "Failed to open audio file: "},
      {rig.home.path() / "missing.wav", "Failed to open audio file: "},
  };
  const int callsBefore = rig.transcriberLog->calls;
  for (const auto& [path, text] : refusals) {
    auto refused = file(path.string());
    EXPECT_FALSE(refused.ok) << path;
    EXPECT_TRUE(core::json::parse(refused.json)->get<std::string>().starts_with(text)) << refused.json;
  }
  // The count shows that a refused file stops before the transcriber, which an error reply alone
  // would not prove.
  EXPECT_EQ(rig.transcriberLog->calls, callsBefore) << "nothing was transcribed";
}

TEST(PulseMicrophone, ToneFromTheDefaultSourceComesBackMonoAtTheDeviceRate) {
  testing_support::SpeechRig rig;
  // Puts PortAudio in as the audio host for this scope. It is declared after the rig and so goes
  // away before it.
  platform::audio::ScopedHost real(platform::audio::portAudioHost());
  // PortAudio makes its device list when it starts. If an earlier test in this process started it,
  // the private daemon below would not be in that list.
  if (platform::audio::portAudioStarted()) GTEST_SKIP() << testing_support::kOwnProcess;
  // Without this, a write to the pipe after its reader has gone would end the whole test program
  // instead of returning an error.
  std::signal(SIGPIPE, SIG_IGN);
  // Has to be running before the host is first asked for a device.
  testing_support::PrivatePulse pulse(rig.home.path());
  if (!pulse.running) GTEST_SKIP() << "pulseaudio is not installed or did not start";

  auto device = platform::audio::host()->defaultInput();
  ASSERT_NE(device, nullptr) << "PortAudio found no default input";
  const auto config = device->defaultConfig();
  ASSERT_TRUE(config) << config.error().text;
  EXPECT_EQ(config->channels, 2) << "the default device offers many more channels; a pair is taken";

  std::atomic<bool> writing{true};
  std::thread tone([&] { testing_support::writeTone(pulse.fifo, writing); });
  rig.whisper.IS_RECORDING = true;
  std::thread capture([&] { EXPECT_TRUE(whisper::capture_audio(rig.whisper)); });
  // Two seconds: the first holds what the pipe kept while no one recorded, drained at once.
  const std::size_t wanted = 2 * config->rate;
  // Looked at without waiting and only for a moment: a chunk that finds the buffer busy is lost.
  const bool filled = waitUntil(
      [&] {
        auto buffer = rig.whisper.AUDIO_BUFFER.try_lock();
        // try_lock may come back empty-handed, so the guard is tested before the size is read.
        return buffer && buffer->size() >= wanted;
      },
      std::chrono::seconds(20));
  // The flag ends the capture and writing ends the tone, and both threads are joined before filled
  // is asserted. A failed ASSERT leaves the function, and a thread still joinable at that point
  // would end the program.
  rig.whisper.IS_RECORDING = false;
  capture.join();
  writing = false;
  tone.join();
  ASSERT_TRUE(filled);
  EXPECT_EQ(rateNow(rig.whisper), config->rate);

  // The last second: the tone's level, and its pitch as the median over short windows of the
  // lag that best repeats them (a chunk lost in between cannot move a median).
  auto samples = bufferNow(rig.whisper);
  const std::size_t window = config->rate;
  ASSERT_GE(samples.size(), window);
  // Looks at the end of the recording only, because the beginning may hold old sound from the
  // pipe.
  std::span<const float> tail(samples.data() + samples.size() - window, window);
  double energy = 0;
  for (float s : tail) energy += s * s;
  // A sine has an effective level of its peak divided by the square root of 2: about 0.354 for a
  // peak of 0.5.
  EXPECT_NEAR(std::sqrt(energy / static_cast<double>(window)), 0.5 / std::sqrt(2.0), 0.05);
  std::vector<double> pitches;
  constexpr std::size_t kSpan = 1024;
  // The 200 samples kept free after each window are for the largest lag, 199, so the shifted index
  // stays inside the tail.
  for (std::size_t start = 0; start + kSpan + 200 <= tail.size(); start += kSpan) {
    std::size_t bestLag = 0;
    double best = -1e9;
    // At 48000 Hz these lags cover about 241 to 800 Hz. A 440 Hz tone repeats after 109 samples;
    // twice that, 218, is out of range, so the search cannot settle an octave too low.
    for (std::size_t lag = 60; lag < 200; ++lag) {
      double sum = 0;
      for (std::size_t i = 0; i < kSpan; ++i) sum += tail[start + i] * tail[start + i + lag];
      // The comma makes both assignments one statement, so the lag changes only together with the
      // best sum.
      if (sum > best) best = sum, bestLag = lag;
    }
    // Lags are whole samples, so the pitch comes in steps: at 48000 Hz a lag of 109 gives 440.4 Hz
    // and 110 gives 436.4 Hz. The 2 % allowed below, 8.8 Hz, is wider than one step.
    pitches.push_back(static_cast<double>(config->rate) / static_cast<double>(bestLag));
  }
  // Puts the median in its place without sorting the rest.
  std::nth_element(pitches.begin(), pitches.begin() + static_cast<long>(pitches.size() / 2), pitches.end());
  EXPECT_NEAR(pitches[pitches.size() / 2], 440.0, 440.0 * 0.02);
}

TEST(PulseMicrophone, WithoutADaemonThereIsNoInputDevice) {
  testing_support::SpeechRig rig;
  platform::audio::ScopedHost real(platform::audio::portAudioHost());
  if (platform::audio::portAudioStarted()) GTEST_SKIP() << testing_support::kOwnProcess;
  testing_support::PrivatePulse noDaemon(rig.home.path(), false);
  auto& core = rig.core;
  EXPECT_EQ(call(core, "get_default_mic_name").json, R"("No input device available")");
  auto captured = whisper::capture_audio(rig.whisper);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().text, "No input device available");
  // Returns nothing that could be checked: the failure is only logged, and the rig still records a
  // Tink at 0.01.
  whisper::warmup_audio_subsystem();
  EXPECT_TRUE(rig.logs.contains("[Whisper] Audio warmup failed (non-fatal): No input device"));
  EXPECT_EQ(rig.sounds(), (std::vector{std::pair(platform::sounds::Sound::Tink, 0.01)}));
}

}  // namespace
