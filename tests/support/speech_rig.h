#pragma once
// Stand-ins for the speech commands: an input device the test feeds by hand, a sound player that
// only records, a transcriber that records what it was given, and a rig that holds them and the
// program's core they serve.
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/whisper/capture.h"
#include "core/async.h"
#include "features/whisper/state.h"
#include "platform/audio_input.h"
#include "platform/sounds.h"
#include "shell/events.h"
#include "support/support.h"

namespace testing_support {

// One input device whose every step can be made to fail; the test calls feed() as the audio
// layer's thread would.
struct FakeInput {
  std::optional<std::string> nameError, configError, openError, startError;
  bool present = true;
  platform::audio::InputConfig config{2, 48000};

  // Every open stream's callbacks (a dictation may open one while the subtitles' is closing).
  std::mutex mutex;
  std::map<int, platform::audio::DataCallback> data;
  platform::audio::ErrorCallback error;
  std::atomic<bool> started{false};  // some stream is started
  std::atomic<bool> open{false};     // some stream is open
  std::atomic<int> opened{0};

  void feed(const std::vector<float>& interleaved) {
    std::lock_guard lk(mutex);
    for (auto& [id, callback] : data) callback(interleaved);
  }
};

class FakeHost final : public platform::audio::Host {
 public:
  explicit FakeHost(std::shared_ptr<FakeInput> input) : input_(std::move(input)) {}
  std::unique_ptr<platform::audio::InputDevice> defaultInput() override {
    if (!input_->present) return nullptr;
    return std::make_unique<Device>(input_);
  }

 private:
  struct Stream final : platform::audio::InputStream {
    Stream(std::shared_ptr<FakeInput> in, int id) : input(std::move(in)), id(id) {}
    ~Stream() override {
      std::lock_guard lk(input->mutex);
      input->data.erase(id);
      input->open = !input->data.empty();
      if (input->data.empty()) input->started = false;
    }
    core::Result<> start() override {
      if (input->startError) return core::fail(*input->startError);
      input->started = true;
      return {};
    }
    std::shared_ptr<FakeInput> input;
    int id;
  };
  struct Device final : platform::audio::InputDevice {
    explicit Device(std::shared_ptr<FakeInput> in) : input(std::move(in)) {}
    core::Result<std::string> name() override {
      if (input->nameError) return core::fail(*input->nameError);
      return std::string("Test Microphone");
    }
    core::Result<platform::audio::InputConfig> defaultConfig() override {
      if (input->configError) return core::fail(*input->configError);
      return input->config;
    }
    core::Result<std::unique_ptr<platform::audio::InputStream>> open(const platform::audio::InputConfig&,
                                                                     platform::audio::DataCallback data,
                                                                     platform::audio::ErrorCallback error) override {
      if (input->openError) return core::fail(*input->openError);
      std::lock_guard lk(input->mutex);
      const int id = ++input->opened;
      input->data[id] = std::move(data);
      input->error = std::move(error);
      input->open = true;
      return std::unique_ptr<platform::audio::InputStream>(std::make_unique<Stream>(input, id));
    }
    std::shared_ptr<FakeInput> input;
  };
  std::shared_ptr<FakeInput> input_;
};

// What the transcriber was handed, and the segments it answers.
struct TranscriberLog {
  std::mutex mutex;
  std::vector<std::string> segments;
  std::vector<float> samples;
  std::uint32_t rate = 0;
  int calls = 0;
};

// A temporary home, the fake input, a recording player, the program's core and a recording
// transcriber in its speech record; on the way out it waits for the warm-ups it saw start and
// stops a dictation capture still running.
class SpeechRig {
 public:
  SpeechRig()
      : input(std::make_shared<FakeInput>()),
        transcriberLog(std::make_shared<TranscriberLog>()),
        host_(std::make_shared<FakeHost>(input)),
        player_([this](platform::sounds::Sound sound, double volume) {
          std::lock_guard lk(soundsMutex_);
          sounds_.emplace_back(sound, volume);
        }),
        transcriber_(whisper,
                     [log = transcriberLog](const std::shared_ptr<const speech::Model>&, std::span<const float> mono,
                                            std::uint32_t rate) -> core::Result<std::vector<std::string>> {
                       std::lock_guard lk(log->mutex);
                       log->samples.assign(mono.begin(), mono.end());
                       log->rate = rate;
                       ++log->calls;
                       return log->segments;
                     }) {}

  ~SpeechRig() {
    // A warm-up thread logs its last line after playing its sound.
    waitUntil([this] {
      return count(logs, "[Whisper] Audio subsystem warmup complete") >= count(logs, "loaded successfully (attempt");
    });
    // A sound's thread is detached: it logs its last line after the player took the sound, and
    // one still running when the test program exits meets the logger being torn down.
    waitUntil([this] { return count(logs, "system sound: ") >= sounds().size(); });
    // A capture thread holds the record beyond the rig; it ends when it finds the flag clear.
    whisper.IS_RECORDING = false;
  }

  std::vector<std::pair<platform::sounds::Sound, double>> sounds() {
    std::lock_guard lk(soundsMutex_);
    return sounds_;
  }

  static std::size_t count(const LogCapture& capture, const std::string& needle) {
    std::size_t n = 0;
    for (const auto& line : capture.lines()) n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }

  TempHome home;
  LogCapture logs;
  std::shared_ptr<FakeInput> input;
  std::shared_ptr<TranscriberLog> transcriberLog;
  app::Program core;
  whisper::State& whisper = core.record<whisper::State>();

 private:
  std::shared_ptr<FakeHost> host_;
  platform::audio::ScopedHost hostScope_{host_};
  std::mutex soundsMutex_;
  std::vector<std::pair<platform::sounds::Sound, double>> sounds_;
  platform::sounds::ScopedPlayer player_;
  whisper::ScopedTranscriber transcriber_;
};

// The speech events in the order they reached the back end, each as "name" or "name payload"
// (a text payload without its quotes).
struct SpeechEvents {
  SpeechEvents(shell::EventBus& bus, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      std::string event = name;
      bus.listen(event, [this, event](const core::json::Json& payload) {
        std::lock_guard lk(mutex);
        if (payload.is_null()) seen.push_back(event);
        else
          seen.push_back(event + " " + (payload.is_string() ? payload.get<std::string>() : core::json::dump(payload)));
      });
    }
  }
  // Everything emitted so far, and forgotten. Deliveries are posted to the event loop: a marker
  // posted after them runs once they all have.
  std::vector<std::string> take() {
    bool delivered = false;
    core::post([&delivered] { delivered = true; });
    waitUntil([&delivered] { return delivered; });
    std::lock_guard lk(mutex);
    return std::exchange(seen, {});
  }
  bool has(const std::string& event) {
    std::lock_guard lk(mutex);
    return std::find(seen.begin(), seen.end(), event) != seen.end();
  }
  bool hasStartingWith(const std::string& prefix) {
    std::lock_guard lk(mutex);
    return std::any_of(seen.begin(), seen.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }

  std::mutex mutex;
  std::vector<std::string> seen;
};

// A model folder the speech tests made ("en-f16", "en-f32", "multi-f32").
inline std::filesystem::path testModel(const std::string& name) {
  return std::filesystem::path(CORVULINE_SPEECH_MODELS_DIR) / name;
}

}  // namespace testing_support
