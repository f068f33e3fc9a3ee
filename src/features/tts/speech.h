#pragma once
// Speech output: the operating system's speech command as a child process (espeak-ng here, `say`
// on macOS), one argument each and never through a shell, with the busy rule and the profanity
// filter in front of it. A speech waits until the command exits, so it runs on a worker thread.
#include <string>
#include <string_view>
#include <vector>

#include "features/tts/state.h"
#include "core/result.h"

namespace tts {

struct SpeechCommand {
  std::string program;
  std::vector<std::string> arguments;

  bool operator==(const SpeechCommand&) const = default;
};

// voice_rate × 200 + 100 in 32-bit floating point, as a whole number (half-way to even): the
// words a minute both commands take. Not clamped.
std::string rate_text(float voice_rate);
// `espeak-ng -s <rate> -- <text>` and `say -r <rate> -- <text>`: the text is never an option.
SpeechCommand espeak_command(std::string_view rate, std::string text);
SpeechCommand say_command(std::string_view rate, std::string text);

// Masks every all-lower-case and all-upper-case occurrence of the listed words, anywhere in the
// text, with as many asterisks as the word has letters.
std::string mask_profanity(std::string text);

// Speaks the text unless text-to-speech is off (success, nothing spoken). With chaos mode off a
// text that arrives while another speech runs is dropped (success); "Failed to speak: {}" when
// the command cannot be started. Its exit status is not looked at.
core::Result<> tts_speak(std::string text, State& state);
// The same for a message taken from the queue: with chaos mode off it waits for the speech under
// way to end and then speaks, so no queued message goes unheard.
core::Result<> speak_queued(std::string text, State& state);

}  // namespace tts
