#pragma once
// The streamer's own voice commands: "voice_commands.json" in the application-support folder holds
// the page's list exactly as the page sent it (object keys sorted), and every dictation that
// begins with the wake word reads it again, strictly, to find the command it names. Nothing of it
// is kept in memory, so a save takes effect at the next dictation.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "features/whisper/state.h"
#include "core/json.h"
#include "core/result.h"

namespace whisper {

struct VoiceCommand {
  std::string id;
  std::string trigger;      // the words to say after the wake word, as the streamer typed them
  std::string action_type;  // "switch_scene", "obs_control", "hue_control" or "custom"
  std::string action_value;
  bool enabled = false;  // a disabled command is never matched
};

// The list in file order; a missing file is the empty list. Blocks on the disk: off the event
// loop only.
core::Result<std::vector<VoiceCommand>> load_voice_commands();

// Commands. The list is not checked against VoiceCommand: what the page adds is kept. Saves land
// in the order they were asked for, and a listing never overtakes one.
QCoro::Task<core::Result<std::vector<core::json::Json>>> get_whisper_voice_commands(State& state);
QCoro::Task<core::Result<>> save_whisper_voice_commands(State& state, std::vector<core::json::Json> commands);

}  // namespace whisper

template <>
struct core::json::Record<whisper::VoiceCommand> {
  using T = whisper::VoiceCommand;
  static constexpr std::string_view name = "VoiceCommand";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("trigger", &T::trigger), field("actionType", &T::action_type),
                      field("actionValue", &T::action_value), field("enabled", &T::enabled));
};
