// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/overlay_server/server.h"
#include "features/overlay_server/subtitle_state.h"

namespace overlay_server {

void registerCommands(commands::Registry& r) {
  // Live subtitles and the subtitle overlay's look
  r.sync<&overlay_server::set_subtitle_style>("set_subtitle_style", {"style"});
  r.sync<&overlay_server::set_subtitle_background>("set_subtitle_background", {"enabled", "opacity", "color"});

  // The overlay server's addresses for OBS; all but the music player's start the server first
  r.sync<&overlay_server::get_overlay_server_url>("get_overlay_server_url", {});
  r.sync<&overlay_server::get_task_overlay_url>("get_task_overlay_url", {});
  r.sync<&overlay_server::get_chat_overlay_url>("get_chat_overlay_url", {});
  r.sync<&overlay_server::get_music_overlay_url>("get_music_overlay_url", {});
}

}  // namespace overlay_server
