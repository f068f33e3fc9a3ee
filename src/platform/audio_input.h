#pragma once
// The microphone: the default input device of the system's audio layer, its default set-up and an
// input stream that hands over float samples as they come. Behind an interface, so tests install
// a device of their own; the program uses PortAudio.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>

#include "core/result.h"

namespace platform::audio {

struct InputConfig {
  int channels = 0;        // at most 2: a stereo pair is all a voice needs
  std::uint32_t rate = 0;  // hertz
};

// Called on the audio layer's own thread with one chunk of interleaved samples; must not wait.
using DataCallback = std::function<void(std::span<const float> interleaved)>;
// Called when the stream fails (the device went away, for one), with the layer's description.
using ErrorCallback = std::function<void(const std::string& error)>;

// An open input stream; destroying it closes it.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual core::Result<> start() = 0;
  // Why a started stream has stopped handing over sound without failing, if it has: a stream
  // whose sound server died can stay open and silent for good. Any thread.
  virtual std::optional<std::string> stalled() const { return std::nullopt; }
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual core::Result<std::string> name() = 0;
  // The device's default rate and min(2, its channels).
  virtual core::Result<InputConfig> defaultConfig() = 0;
  // A stream of 32-bit float samples at the layer's default buffer size.
  virtual core::Result<std::unique_ptr<InputStream>> open(const InputConfig& config, DataCallback data,
                                                          ErrorCallback error) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // Null when the system has no default input device.
  virtual std::unique_ptr<InputDevice> defaultInput() = 0;
};

// The host in use: PortAudio unless a test installed another. Safe from any thread.
std::shared_ptr<Host> host();

// PortAudio, set up once for the process on first use. Its calls are not thread-safe, so opening,
// starting and closing streams and reading devices go through one lock.
std::shared_ptr<Host> portAudioHost();
// Whether PortAudio has been set up in this process (and so has listed its devices).
bool portAudioStarted();

// Installs a host while it lives (tests), putting the previous one back afterwards.
class ScopedHost {
 public:
  explicit ScopedHost(std::shared_ptr<Host> host);
  ~ScopedHost();
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

 private:
  std::shared_ptr<Host> previous_;
};

}  // namespace platform::audio
