#pragma once
// The OBS module's state record: where OBS is, what the program last knew of it, and the timing
// bounds of its requests. Nothing in it is saved.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/guarded.h"

namespace obs {

// Timing bounds of the connection; tests shorten them so that time-outs are seen without long
// waits.
struct Limits {
  std::chrono::milliseconds handshake{10000};
  std::chrono::milliseconds request{5000};
  // After a request ran out of time without a word from OBS, how long a ping may go unanswered
  // before the connection counts as lost.
  std::chrono::milliseconds silence{5000};
};

// How often, and how many times, a replay save asks OBS for the new file; tests shorten the
// interval.
struct ReplaySavePolling {
  std::chrono::milliseconds interval{500};
  int attempts = 6;
};

struct State {
  std::string host = "localhost";
  std::optional<std::string> password;
  std::optional<std::string> current_scene;
  std::uint16_t port = 4455;
  bool connected = false;
  bool streaming = false;
  bool recording = false;
  Limits limits;
  ReplaySavePolling replay_polling;
};

// The record as commands receive it, behind its own mutex.
using SharedState = core::Guarded<State>;

}  // namespace obs
