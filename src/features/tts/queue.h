#pragma once
// The waiting line of viewer messages and what drains it: the processor thread, which speaks them
// one after the other, 300 ms apart, and ends by itself once the queue is empty, and
// tts_process_next, which speaks the oldest one in the caller's thread. Both may drain at once;
// each message is taken by one of them and, with chaos mode off, waits for the speech under way.
// Each spoken message is counted once and goes into the history (newest first, at most 50).
//
// The queue lives in memory only. Everything here blocks on the holders of the state record, and speaking
// waits for the speech to end: call these off the event loop.
#include <optional>
#include <string>
#include <vector>

#include "features/tts/records.h"
#include "features/tts/state.h"
#include "core/result.h"

namespace tts {

inline constexpr std::size_t kHistoryLimit = 50;

// Appends the message and counts it: the counters afterwards. "TTS queue is full" (tested first,
// also while text-to-speech is off) or "TTS is disabled", and then nothing changes.
core::Result<TTSStats> tts_enqueue_redemption(TTSRedemption redemption, State& state);
// Starts the processor thread unless one runs.
void start_tts_queue_processor(State& state);
// Speaks the oldest message and answers it once the speech has ended; none for an empty queue. A
// speech that fails answers its error, the message gone and not counted.
core::Result<std::optional<TTSRedemption>> tts_process_next(State& state);

std::vector<TTSRedemption> tts_get_queue(State& state);  // oldest first
// Removes the oldest message with the id; false when none has it.
bool tts_remove_from_queue(const std::string& id, State& state);
void tts_clear_queue(State& state);

// The counters, read again from their file while nothing has been accepted or spoken.
TTSStats tts_get_stats(State& state);
void tts_reset_stats(State& state);
std::vector<TTSHistoryEntry> tts_get_history(State& state);  // newest first
TTSSettings tts_get_settings(State& state);
// The settings steer speech from now on, also when the file could not be written (its error).
core::Result<> tts_save_settings(TTSSettings settings, State& state);

// What the overlay page polls: the queue, the settings and the counters, each taken alone.
TTSOverlayState get_tts_overlay_state(State& state);
// The same as compact JSON, keys in declared order.
std::string get_tts_state_json(State& state);

}  // namespace tts
