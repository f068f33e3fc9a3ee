#pragma once
// What dictation does outside the program: the text pasted into the focused application, the
// system sounds that tell the streamer where a dictation stands, and a short confirmation tone.
#include <cstdint>
#include <string>
#include <vector>

#include "features/whisper/state.h"

namespace whisper {

// Puts the text (trimmed; after an earlier paste of the record's session, with one space before it)
// on the clipboard and sends the paste keystroke. Blocks for 100 ms plus the keystroke: never
// call it on the event loop, which must stay free to set the clipboard.
void paste_text_to_active_field(State& state, std::string text);

// Starts the system's player for "Tink", "Pop" or "Basso" without waiting for it.
void play_system_sound(const std::string& name);

// A tone of `duration_ms` at `frequency_hz` with a fifth above it, on the default output. Blocks
// for the duration plus 20 ms: run it on a thread of its own.
void play_beep(std::uint64_t duration_ms, float frequency_hz);
// The beep's samples at 44100 Hz, and the envelope of sample i of n: a square-root rise over the
// first tenth, full level to 60 %, a square-root fall over the rest.
std::vector<float> beep_samples(std::uint64_t duration_ms, float frequency_hz);
double beep_envelope(std::size_t i, std::size_t n);

}  // namespace whisper
