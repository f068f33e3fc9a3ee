#pragma once
// Generated tones on the default output device (PortAudio; the calls share the microphone's lock,
// so they live beside it in audio_input.cpp).
#include <chrono>
#include <cstdint>
#include <span>

#include "core/result.h"

namespace platform::audio {

// Plays mono float samples at `rate` Hz on the default output and blocks the calling thread for
// `hold` so the device stays open until they have played. Fails when there is no output device
// or it cannot be opened; a failure to play after that is ignored.
core::Result<> playMono(std::span<const float> samples, std::uint32_t rate, std::chrono::milliseconds hold);

}  // namespace platform::audio
