#pragma once
// Short system sounds (a tick, a pop, an error tone), played by the platform's own player as a
// child process that nobody waits for.
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform::sounds {

enum class Sound { Tink, Pop, Basso };

struct PlayCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// Linux: paplay with the freedesktop sound theme's file, the volume as PulseAudio's linear scale
// (65536 is full volume). `volume` runs from 0 to 1.
PlayCommand paplayCommand(Sound sound, double volume);
// macOS: afplay with the system sound and its own volume argument.
PlayCommand afplayCommand(Sound sound, double volume);

// Starts this platform's player, not waited for and with no standard streams. Fails when the
// player cannot be started.
core::Result<> play(Sound sound, double volume);

// Replaces play() while it lives (tests: no sound, no child process).
class ScopedPlayer {
 public:
  explicit ScopedPlayer(std::function<void(Sound, double)> player);
  ~ScopedPlayer();
  ScopedPlayer(const ScopedPlayer&) = delete;
  ScopedPlayer& operator=(const ScopedPlayer&) = delete;

 private:
  std::function<void(Sound, double)> previous_;
};

}  // namespace platform::sounds
