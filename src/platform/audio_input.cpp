#include "platform/audio_input.h"
#include "platform/audio_output.h"

#include <portaudio.h>

#include <QLibrary>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "core/logging.h"

namespace platform::audio {
namespace {

std::mutex& hostMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Host>& installed() {
  static std::shared_ptr<Host> current;
  return current;
}

// Every PortAudio call goes through this lock: the library is not thread-safe, and captures,
// warm-ups and the page's questions come from different threads.
std::mutex& portAudio() {
  static std::mutex m;
  return m;
}

std::atomic<bool> started{false};

// The PortAudio calls of this file. The library is loaded when the audio layer is first set up,
// not with the program: it and the sound libraries it pulls in are loaded and relocated in tens
// of milliseconds, which came before the first frame.
struct PortAudioCalls {
  decltype(&Pa_Initialize) initialize = nullptr;
  decltype(&Pa_GetErrorText) errorText = nullptr;
  decltype(&Pa_GetDeviceInfo) deviceInfo = nullptr;
  decltype(&Pa_GetDefaultInputDevice) defaultInputDevice = nullptr;
  decltype(&Pa_GetDefaultOutputDevice) defaultOutputDevice = nullptr;
  decltype(&Pa_OpenStream) openStream = nullptr;
  decltype(&Pa_SetStreamFinishedCallback) setStreamFinishedCallback = nullptr;
  decltype(&Pa_StartStream) startStream = nullptr;
  decltype(&Pa_CloseStream) closeStream = nullptr;
};

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(library.resolve(name));
  return function != nullptr;
}

// By the library's name and version first (libportaudio.so.2), then the file the build linked
// against. Null with a warning when neither loads.
std::optional<PortAudioCalls> loadPortAudio() {
  QLibrary library(QStringLiteral("portaudio"), 2);
  if (!library.load()) {
    const QString first = library.errorString();
    library.setFileName(QStringLiteral(CORVULINE_PORTAUDIO_LIBRARY));
    if (!library.load()) {
      core::log("audio")->warn("The audio layer could not be loaded: {}; {}", first.toStdString(),
                               library.errorString().toStdString());
      return std::nullopt;
    }
  }
  PortAudioCalls calls;
  const bool complete =
      resolve(library, "Pa_Initialize", calls.initialize) && resolve(library, "Pa_GetErrorText", calls.errorText) &&
      resolve(library, "Pa_GetDeviceInfo", calls.deviceInfo) &&
      resolve(library, "Pa_GetDefaultInputDevice", calls.defaultInputDevice) &&
      resolve(library, "Pa_GetDefaultOutputDevice", calls.defaultOutputDevice) &&
      resolve(library, "Pa_OpenStream", calls.openStream) &&
      resolve(library, "Pa_SetStreamFinishedCallback", calls.setStreamFinishedCallback) &&
      resolve(library, "Pa_StartStream", calls.startStream) && resolve(library, "Pa_CloseStream", calls.closeStream);
  if (!complete) {
    core::log("audio")->warn("The audio layer lacks a call: {}", library.errorString().toStdString());
    return std::nullopt;
  }
  // Stays loaded for the process (QLibrary unloads only when asked to).
  return calls;
}

// Set once, under the lock, by portAudioReady; every other call runs after it succeeded.
const PortAudioCalls* pa = nullptr;

// Called with the lock held. Set up once: PortAudio lists the devices when it starts.
bool portAudioReady() {
  static const bool ready = [] {
    started = true;
    static const std::optional<PortAudioCalls> calls = loadPortAudio();
    if (!calls) return false;
    pa = &*calls;
    return pa->initialize() == paNoError;
  }();
  return ready;
}

std::string paText(PaError error) { return pa->errorText(error); }

using SteadyTicks = std::chrono::steady_clock::rep;
SteadyTicks steadyNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// A live input stream calls back many times a second, silence included; one that has not for this
// long has stalled.
constexpr auto kStalledAfter = std::chrono::seconds(3);

struct Callbacks {
  DataCallback data;
  ErrorCallback error;
  int channels = 0;
  std::atomic<bool> closing{false};      // set before the stream closes; read on the audio thread
  std::atomic<SteadyTicks> lastCall{0};  // 0 until the stream starts
};

int onInput(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
            void* user) {
  auto* callbacks = static_cast<Callbacks*>(user);
  if (callbacks->closing) return paAbort;
  if (!input || frames == 0) return paContinue;
  callbacks->lastCall = steadyNow();
  callbacks->data(
      std::span(static_cast<const float*>(input), frames * static_cast<unsigned long>(callbacks->channels)));
  return paContinue;
}

// PortAudio ends a stream by itself only when it fails (a device that went away).
void onFinished(void* user) {
  auto* callbacks = static_cast<Callbacks*>(user);
  if (!callbacks->closing && callbacks->error) callbacks->error("the input stream stopped");
}

class PaStreamHandle final : public InputStream {
 public:
  PaStreamHandle(PaStream* stream, std::unique_ptr<Callbacks> callbacks)
      : stream_(stream), callbacks_(std::move(callbacks)) {}
  ~PaStreamHandle() override {
    std::lock_guard lk(portAudio());
    callbacks_->closing = true;
    // A stream stalls when the sound server it was reading died under it, and the sound layer can
    // then stay stuck in that connection for good (waiting for the dead server to hand back shared
    // memory): closing it would wait for its thread for ever. It is left open instead, with its
    // callbacks, so that the next stream can be had.
    if (stalled()) {
      core::log("audio")->warn("A stalled input stream is left open: closing it could wait for ever");
      static_cast<void>(callbacks_.release());
      return;
    }
    pa->closeStream(stream_);
  }
  core::Result<> start() override {
    std::lock_guard lk(portAudio());
    callbacks_->lastCall = steadyNow();
    if (auto err = pa->startStream(stream_); err != paNoError) {
      callbacks_->lastCall = 0;
      return core::fail(paText(err));
    }
    return {};
  }
  std::optional<std::string> stalled() const override {
    const SteadyTicks last = callbacks_->lastCall;
    if (last == 0) return std::nullopt;
    const auto since = std::chrono::steady_clock::now() -
                       std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last));
    if (since < kStalledAfter) return std::nullopt;
    return "the input stream handed over nothing for 3 seconds";
  }

 private:
  PaStream* stream_;
  std::unique_ptr<Callbacks> callbacks_;
};

class PaDevice final : public InputDevice {
 public:
  explicit PaDevice(PaDeviceIndex index) : index_(index) {}

  core::Result<std::string> name() override {
    std::lock_guard lk(portAudio());
    const PaDeviceInfo* info = pa->deviceInfo(index_);
    if (!info || !info->name) return core::fail("the device has no name");
    return std::string(info->name);
  }

  core::Result<InputConfig> defaultConfig() override {
    std::lock_guard lk(portAudio());
    const PaDeviceInfo* info = pa->deviceInfo(index_);
    if (!info) return core::fail("the device is gone");
    if (info->maxInputChannels < 1) return core::fail("the device has no input channels");
    if (!(info->defaultSampleRate >= 1)) return core::fail("the device gives no sample rate");
    return InputConfig{std::min(2, info->maxInputChannels),
                       static_cast<std::uint32_t>(std::lround(info->defaultSampleRate))};
  }

  core::Result<std::unique_ptr<InputStream>> open(const InputConfig& config, DataCallback data,
                                                  ErrorCallback error) override {
    auto callbacks = std::make_unique<Callbacks>();
    callbacks->data = std::move(data);
    callbacks->error = std::move(error);
    callbacks->channels = config.channels;
    std::lock_guard lk(portAudio());
    const PaDeviceInfo* info = pa->deviceInfo(index_);
    if (!info) return core::fail("the device is gone");
    PaStreamParameters input{};
    input.device = index_;
    input.channelCount = config.channels;
    input.sampleFormat = paFloat32;
    input.suggestedLatency = info->defaultLowInputLatency;
    PaStream* stream = nullptr;
    auto err = pa->openStream(&stream, &input, nullptr, config.rate, paFramesPerBufferUnspecified, paNoFlag, onInput,
                              callbacks.get());
    if (err != paNoError) return core::fail(paText(err));
    pa->setStreamFinishedCallback(stream, onFinished);
    return std::unique_ptr<InputStream>(std::make_unique<PaStreamHandle>(stream, std::move(callbacks)));
  }

 private:
  PaDeviceIndex index_;
};

class PaHost final : public Host {
 public:
  std::unique_ptr<InputDevice> defaultInput() override {
    std::lock_guard lk(portAudio());
    if (!portAudioReady()) return nullptr;
    const PaDeviceIndex index = pa->defaultInputDevice();
    if (index == paNoDevice) return nullptr;
    return std::make_unique<PaDevice>(index);
  }
};

// One tone being played: the callback hands out the samples, then silence.
struct Tone {
  std::vector<float> samples;
  std::size_t next = 0;
};

int onOutput(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
             void* user) {
  auto* tone = static_cast<Tone*>(user);
  auto* out = static_cast<float*>(output);
  for (unsigned long i = 0; i < frames; ++i)
    out[i] = tone->next < tone->samples.size() ? tone->samples[tone->next++] : 0.0f;
  return paContinue;
}

}  // namespace

core::Result<> playMono(std::span<const float> samples, std::uint32_t rate, std::chrono::milliseconds hold) {
  Tone tone{std::vector<float>(samples.begin(), samples.end())};
  PaStream* stream = nullptr;
  {
    std::lock_guard lk(portAudio());
    if (!portAudioReady()) return core::fail("the audio layer did not start");
    const PaDeviceIndex index = pa->defaultOutputDevice();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : pa->deviceInfo(index);
    if (!info) return core::fail(core::ErrorKind::NotFound, "no output device");
    PaStreamParameters output{};
    output.device = index;
    output.channelCount = 1;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = info->defaultLowOutputLatency;
    if (auto err =
            pa->openStream(&stream, nullptr, &output, rate, paFramesPerBufferUnspecified, paNoFlag, onOutput, &tone);
        err != paNoError)
      return core::fail(paText(err));
    static_cast<void>(pa->startStream(stream));
  }
  std::this_thread::sleep_for(hold);
  std::lock_guard lk(portAudio());
  pa->closeStream(stream);
  return {};
}

bool portAudioStarted() { return started.load(); }

std::shared_ptr<Host> portAudioHost() {
  static const auto host = std::make_shared<PaHost>();
  return host;
}

std::shared_ptr<Host> host() {
  std::lock_guard lk(hostMutex());
  if (!installed()) installed() = portAudioHost();
  return installed();
}

ScopedHost::ScopedHost(std::shared_ptr<Host> host) {
  std::lock_guard lk(hostMutex());
  previous_ = std::exchange(installed(), std::move(host));
}

ScopedHost::~ScopedHost() {
  std::lock_guard lk(hostMutex());
  installed() = std::move(previous_);
}

}  // namespace platform::audio
