#pragma once
// The OBS module's state record: where OBS is, what the program last knew of it, the timing
// bounds of its requests, its connection, and what that connection reads: the audio meters and
// the request log. Nothing in it is saved.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "peers/obs/activity.h"
#include "peers/obs/slot.h"
#include "core/async.h"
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

// What the connection made with a record keeps there as it runs. Shared with the connection: a
// request still waiting, or a frame still queued, may end after the record goes.
struct Readings {
  // Latest linear level of every input that OBS reported, by input name. Written only by the
  // reader; entries are removed only when the connection is lost.
  core::Guarded<std::map<std::string, double>> AUDIO_LEVELS;
  // Every request that waited for OBS's answer, oldest first, at most kActivityLogCapacity.
  core::AsyncGuarded<std::deque<OBSActivityEntry>> OBS_ACTIVITY_LOG;
};

// The record as commands receive it, behind its own mutex, beside its connection and what that
// connection reads.
struct SharedState : core::Guarded<State> {
  std::shared_ptr<Readings> readings = std::make_shared<Readings>();
  std::shared_ptr<Session> session = std::make_shared<Session>();
};

}  // namespace obs
