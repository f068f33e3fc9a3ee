// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/tts/commands.h"
#include "features/tts/queue.h"

namespace tts {

void registerCommands(commands::Registry& r) {
  // Text-to-speech: reward configurations, their polling round, the queue, speech, settings,
  // statistics and history
  r.async<&tts::command::tts_enqueue_redemption>("tts_enqueue_redemption", {"redemption"});
  r.async<&tts::command::tts_process_next>("tts_process_next", {});
  r.sync<&tts::tts_get_queue>("tts_get_queue", {});
  r.async<&tts::command::tts_remove_from_queue>("tts_remove_from_queue", {"id"});
  r.async<&tts::command::tts_clear_queue>("tts_clear_queue", {});
  r.async<&tts::command::tts_speak>("tts_speak", {"text"});
  r.async<&tts::command::tts_get_settings>("tts_get_settings", {});
  r.async<&tts::command::tts_save_settings>("tts_save_settings", {"settings"});
  r.async<&tts::command::tts_get_stats>("tts_get_stats", {});
  r.async<&tts::command::tts_reset_stats>("tts_reset_stats", {});
  r.async<&tts::command::tts_get_history>("tts_get_history", {});
}

}  // namespace tts
