#pragma once
// A dictation that begins with the wake word is a spoken command: the words after it are matched
// against the streamer's voice commands and the best one's action runs instead of a paste.
#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/whisper/state.h"
#include "features/whisper/voice_commands.h"

namespace whisper {

// What follows the wake word, both lower-cased: `raw` trimmed, and `command` with the punctuation
// "!,.:;?" removed and then trimmed. Nullopt when the text does not begin with the wake word
// (compared exactly after lower-casing, so a comma inside the spoken wake word breaks it).
struct SpokenCommand {
  std::string raw;
  std::string command;
};
std::optional<SpokenCommand> spoken_command(std::string_view text, std::string_view wake_word);

// The best of the enabled commands for a spoken command: 1.0 when one text contains the other
// (the first such ends the search), 0.9 when they do with all blanks removed, else the share of
// the trigger's distinct words that were said when it is at least 0.7. An earlier command keeps a
// tie. Nullopt when none qualifies.
struct VoiceMatch {
  std::size_t index = 0;
  float score = 0;
};
std::optional<VoiceMatch> match_voice_command(std::string_view command, const std::vector<VoiceCommand>& commands);

// Runs the voice command a transcription names, when voice commands are on and it begins with the
// wake word. True when an action ran successfully (the confirmation tone then plays and the text
// is not pasted); false in every other case. Never fails.
QCoro::Task<bool> check_and_execute_voice_command(State& state, std::string text);

// Replaces the record's confirmation tone while it lives (tests: no audio device).
class ScopedConfirmationTone {
 public:
  ScopedConfirmationTone(State& state, std::function<void()> tone);
  ~ScopedConfirmationTone();
  ScopedConfirmationTone(const ScopedConfirmationTone&) = delete;
  ScopedConfirmationTone& operator=(const ScopedConfirmationTone&) = delete;

 private:
  State& state_;
  std::function<void()> previous_;
};

}  // namespace whisper
