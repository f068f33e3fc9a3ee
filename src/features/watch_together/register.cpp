// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/watch_together/queue.h"
#include "features/watch_together/server.h"

namespace watch_together {

void registerCommands(commands::Registry& r) {
  // Watch together: the shared video queue, its settings (the file's work off the event loop) and
  // the watch server's address, which starts the server
  r.async<&watch_together::add_to_queue>("add_to_queue", {"url", "submittedBy", "autoApprove"});
  r.async<&watch_together::approve_video>("approve_video", {"videoId"});
  r.async<&watch_together::remove_from_queue>("remove_from_queue", {"videoId"});
  r.async<&watch_together::reorder_queue_video>("reorder_queue_video", {"videoId", "newIndex"});
  r.async<&watch_together::skip_video>("skip_video", {});
  r.async<&watch_together::clear_played_videos>("clear_played_videos", {});
  r.async<&watch_together::set_watch_volume>("set_watch_volume", {"volume"});
  r.async<&watch_together::toggle_watch_playback>("toggle_watch_playback", {});
  r.async<&watch_together::get_watch_queue>("get_watch_queue", {});
  r.async<&watch_together::get_watch_settings>("get_watch_settings", {});
  r.async<&watch_together::save_watch_settings>("save_watch_settings", {"settings"});
  r.sync<&watch_together::get_watch_overlay_url>("get_watch_overlay_url", {});
}

}  // namespace watch_together
