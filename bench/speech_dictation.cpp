// Dictation from key-up to the paste keystroke at another application, end to end on an X display
// (run it under xvfb-run): a private PulseAudio daemon whose microphone plays the first 5 s of
// jfk.flac, the dictation hotkey pressed and released through XTest, and another X client's window
// that notes when Control+V reaches it. The model is a random-weight one with tiny's real
// dimensions (the one bench_speech_runtime makes), its decoder capped at the utterance's length.
// Beside each run, in the same process: transcribe_audio of the same samples plus the fixed
// 300 ms of the dictation path (its 200 ms tail and the 100 ms before the keystroke).
// Prints p50 and p95 of both, the split and the ratio. Target: p50 at most 600 ms, and at most
// 1.1 times the bare figure.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cblas.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/program.h"
#include "app/focus_mode.h"
#include "features/whisper/capture.h"
#include "features/whisper/state.h"
#include "core/logging.h"
#include "speech/audio.h"
#include "speech/model.h"
#include "speech/transcribe.h"
#include "support/pulse_rig.h"
#include "support/support.h"
#include "support/x11_paste_target.h"

// Last: Xlib defines names (Status, None) that the headers above use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRuns = 20;
// What the first 5 s say, " And so my fellow Americans, ask not", is this many tokens.
constexpr int kUtteranceTokens = 8;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

std::vector<std::int16_t> firstSecondsOfJfk(int seconds, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(CORVULINE_TESTDATA_DIR "/jfk.flac", SFM_READ, &info);
  if (!file) return {};
  std::vector<float> frames(static_cast<std::size_t>(seconds * info.samplerate * info.channels));
  frames.resize(static_cast<std::size_t>(sf_read_float(file, frames.data(), static_cast<sf_count_t>(frames.size()))));
  sf_close(file);
  rate = info.samplerate;
  const auto mono = info.channels > 1 ? speech::mixToMono(frames, info.channels) : frames;
  std::vector<std::int16_t> pcm;
  for (float s : mono) pcm.push_back(static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767));
  return pcm;
}

// Writes the samples at their real-time pace, as a microphone would deliver them: the pipe source
// reads whatever is there, so an unpaced write would be taken in at once and mostly dropped.
void play(const std::filesystem::path& fifo, const std::vector<std::int16_t>& pcm, int rate) {
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  if (fd < 0) return;
  const std::size_t block = static_cast<std::size_t>(rate / 100);
  const auto start = Clock::now();
  for (std::size_t at = 0; at < pcm.size(); at += block) {
    const auto* bytes = reinterpret_cast<const char*>(pcm.data() + at);
    std::size_t left = std::min(block, pcm.size() - at) * sizeof(std::int16_t);
    while (left > 0) {
      const auto n = ::write(fd, bytes, left);
      if (n <= 0) break;
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_until(start +
                                  std::chrono::microseconds(static_cast<long long>(at + block) * 1000000 / rate));
  }
  ::close(fd);
}

std::shared_ptr<const speech::Model> tinyShapedModel() {
  const QString folder = QStringLiteral(SPEECH_BENCH_MODELS "/tiny");
  if (!QFileInfo::exists(folder + "/model.safetensors")) {
    std::fprintf(stderr, "Making the tiny model...\n");
    const QStringList arguments{
        SPEECH_SCRIPT,      "model", "--out",   folder, "--vocab", "multi", "--d-model", "384", "--encoder-layers", "4",
        "--decoder-layers", "4",     "--heads", "6",    "--ffn",   "1536"};
    if (QProcess::execute(QStringLiteral(SPEECH_PYTHON), arguments) != 0) return nullptr;
  }
  auto model = speech::Model::load(folder);
  return model.value_or(nullptr);
}

std::vector<float> recorded(whisper::State& state) {
  return testing_support::run([](whisper::State& state) -> QCoro::Task<std::vector<float>> {
    auto pendingBuffer = state.AUDIO_BUFFER.lock();
    auto buffer = co_await std::move(pendingBuffer);
    std::vector<float> copy = *buffer;
    co_return copy;
  }(state));
}

// Polled while the event loop turns: no nested loop, no timer, no copy. Zero while the capture holds
// the buffer, which only delays the next look.
std::size_t recordedSize(whisper::State& state) {
  auto buffer = state.AUDIO_BUFFER.try_lock();
  return buffer ? buffer->size() : 0;
}

std::uint32_t captureRate(whisper::State& state) {
  auto rate = state.SAMPLE_RATE.try_lock();
  return rate ? *rate : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::puts("speech_dictation: needs an X display (run it under xvfb-run)");
    return 0;
  }
  QTemporaryDir home;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8().constData(), 1);
  setenv("CORVULINE_LOG", "warn", 0);
  qputenv("QT_QPA_PLATFORM", "xcb");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QGuiApplication app(argc, argv);
  core::initLogging();
  std::signal(SIGPIPE, SIG_IGN);

  int rate = 0;
  const auto pcm = firstSecondsOfJfk(5, rate);
  if (pcm.empty()) {
    std::puts("speech_dictation: jfk.flac could not be read");
    return 0;
  }
  testing_support::PrivatePulse pulse(home.path().toStdString(), true, rate);
  if (!pulse.running) {
    std::puts("speech_dictation: pulseaudio did not start");
    return 0;
  }
  auto model = tinyShapedModel();
  if (!model) {
    std::puts("speech_dictation: the model could not be made");
    return 0;
  }
  app::Program core;
  whisper::State& speechState = core.record<whisper::State>();
  testing_support::run([](whisper::State& speechState, std::shared_ptr<const speech::Model> m) -> QCoro::Task<> {
    auto pendingSlot = speechState.WHISPER_MODEL.lock();
    auto slot = co_await std::move(pendingSlot);
    *slot = whisper::WhisperModelWrapper{"tiny", std::move(m)};
  }(speechState, model));
  whisper::ScopedTranscriber capped(speechState,
                                    [](const std::shared_ptr<const speech::Model>& m, std::span<const float> mono,
                                       std::uint32_t r) -> core::Result<std::vector<std::string>> {
                                      auto segments = speech::transcribe(m, mono, r, {kUtteranceTokens});
                                      if (!segments) return core::fail(segments.error());
                                      std::vector<std::string> texts;
                                      for (auto& s : *segments) texts.push_back(s.text);
                                      return texts;
                                    });

  auto shortcuts = focus_mode::install(core.handle, "Command+Shift+T", [] { return nullptr; });
  if (!shortcuts) return 1;
  if (!testing_support::call(core, "register_dictation_hotkey", R"({"hotkey":"F8"})").ok) return 1;
  auto target = testing_support::X11PasteTarget::open();
  Display* keys = XOpenDisplay(nullptr);
  if (!target || !keys) return 1;
  const KeyCode f8 = XKeysymToKeycode(keys, XK_F8);
  auto key = [&](bool down) {
    XTestFakeKeyEvent(keys, f8, down ? True : False, CurrentTime);
    XSync(keys, False);
  };

  std::vector<double> dictation, bare, transcription;
  for (int run = 0; run < kRuns; ++run) {
    key(true);
    // The speech starts once the capture's stream runs: until then the source drops what it reads,
    // so short blocks of silence go first until the recording holds some.
    const std::vector<std::int16_t> lead(static_cast<std::size_t>(rate / 100), 0);
    testing_support::waitUntil(
        [&] {
          if (speechState.IS_RECORDING.load()) play(pulse.fifo, lead, rate);
          return recordedSize(speechState) > 0;
        },
        10s);
    std::atomic<bool> spoken{false};
    std::thread speaking([&] {
      play(pulse.fifo, pcm, rate);
      spoken = true;
    });
    testing_support::waitUntil([&] { return spoken.load(); }, 30s);
    speaking.join();
    // What was written is in the recording once the capture has taken as long again at its own rate.
    const auto spokenAt = recordedSize(speechState);
    const auto expected = spokenAt + captureRate(speechState) / 10;
    testing_support::waitUntil([&] { return recordedSize(speechState) >= expected; }, 10s);
    const auto up = Clock::now();
    key(false);
    if (!testing_support::waitUntil([&] { return target->pasteKeyTimes().size() > static_cast<std::size_t>(run); },
                                    60s)) {
      std::puts("speech_dictation: no paste arrived");
      return 1;
    }
    dictation.push_back(ms(target->pasteKeyTimes().back() - up));
    testing_support::waitUntil([&] { return !speechState.IS_DICTATION_PROCESSING.load(); }, 60s);

    const auto samples = recorded(speechState);
    const auto start = Clock::now();
    auto text =
        testing_support::run(whisper::transcribe_audio(speechState, samples, static_cast<std::uint32_t>(rate)), 60s);
    transcription.push_back(ms(Clock::now() - start));
    bare.push_back(transcription.back() + 300.0);
    static_cast<void>(text);
    std::fprintf(stderr, "run %d/%d: key-up to Control+V %.1f ms, bare %.1f ms (%zu samples)\n", run + 1, kRuns,
                 dictation.back(), bare.back(), samples.size());
  }
  XCloseDisplay(keys);
  target.reset();
  core.handle.shortcuts = nullptr;

  const double p50 = percentile(dictation, 0.5), p95 = percentile(dictation, 0.95);
  const double bareP50 = percentile(bare, 0.5), bareP95 = percentile(bare, 0.95);
  std::printf("dictation key-up to Control+V (%d runs): p50 %.1f ms, p95 %.1f ms\n", kRuns, p50, p95);
  std::printf("bare transcribe_audio + 300 ms:          p50 %.1f ms, p95 %.1f ms\n", bareP50, bareP95);
  std::printf("split at p50: transcription %.1f ms, fixed waits 300.0 ms, the rest %.1f ms\n",
              percentile(transcription, 0.5), p50 - bareP50);
  std::printf("OpenBLAS kernels: %s\n", openblas_get_corename());
  std::printf("ratio p50 / bare p50: %.3f (target: p50 <= 600 ms and ratio <= 1.1)\n", p50 / bareP50);
  return 0;
}
