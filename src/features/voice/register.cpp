// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/voice/native_speech.h"
#include "features/voice/phrases.h"

namespace voice {

void registerCommands(commands::Registry& r) {
  // Voice commands: the streamer's own after the wake word, the built-in phrases, the speech helper
  r.sync<&voice::start_listening>("start_listening", {});
  r.sync<&voice::stop_listening>("stop_listening", {});
  r.sync<&voice::get_voice_status>("get_voice_status", {});
  r.sync<&voice::set_voice_enabled>("set_voice_enabled", {"enabled"});
  r.sync<&voice::get_voice_commands>("get_voice_commands", {});
  r.sync<&voice::process_voice_command>("process_voice_command", {"transcript"});
  r.async<&voice::execute_voice_action>("execute_voice_action", {"action"});

  // The speech helper: the system's own recogniser
  r.async<&voice::native_speech_init>("native_speech_init", {});
  r.sync<&voice::native_speech_start>("native_speech_start", {});
  r.sync<&voice::native_speech_stop>("native_speech_stop", {});
  r.sync<&voice::native_speech_status>("native_speech_status", {});
}

}  // namespace voice
