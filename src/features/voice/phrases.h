#pragma once
// The fixed voice phrases: a transcript holding "hey stream" becomes an action text such as
// "switch_scene:BRB" or "obs:start_divede", which the executor carries out against OBS and answers
// with a short sentence. Apart from the streamer's own voice commands of dictation.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "peers/obs/state.h"
#include "features/voice/state.h"
#include "core/json.h"
#include "core/result.h"

namespace voice {

struct VoiceStatus {
  bool enabled = false;
  bool listening = false;
  std::string wake_word;
  std::optional<std::string> last_command;
};

// One row of the built-in list; `action` describes it for people.
struct VoiceCommand {
  std::string id;
  std::string trigger;
  std::string action;
  bool enabled = true;
};

// Commands.
core::Result<bool> start_listening(SharedState& state);
bool stop_listening(SharedState& state);
VoiceStatus get_voice_status(SharedState& state);
bool set_voice_enabled(bool enabled, SharedState& state);
std::vector<VoiceCommand> get_voice_commands();
// The action text of the first phrase the words after "hey stream" contain; those words become
// the last command even when no phrase matches.
std::optional<std::string> process_voice_command(std::string transcript, SharedState& state);
QCoro::Task<core::Result<std::string>> execute_voice_action(std::string action, obs::SharedState& obs);

}  // namespace voice

template <>
struct core::json::Record<voice::VoiceStatus> {
  using T = voice::VoiceStatus;
  static constexpr std::string_view name = "VoiceStatus";
  static constexpr auto fields =
      std::make_tuple(field("enabled", &T::enabled), field("listening", &T::listening),
                      field("wake_word", &T::wake_word), field("last_command", &T::last_command));
};

template <>
struct core::json::Record<voice::VoiceCommand> {
  using T = voice::VoiceCommand;
  static constexpr std::string_view name = "VoiceCommand";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("trigger", &T::trigger),
                                                 field("action", &T::action), field("enabled", &T::enabled));
};
