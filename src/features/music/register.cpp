// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/music/queue.h"

namespace music {

void registerCommands(commands::Registry& r) {
  // The song-request queue; every command runs off the event loop
  r.async<&music::init_music_state>("init_music_state", {});
  r.async<&music::get_music_state>("get_music_state", {});
  r.async<&music::get_music_history>("get_music_history", {});
  r.async<&music::add_song_to_queue>("add_song_to_queue", {"url", "requestedBy"});
  r.async<&music::remove_song_from_queue>("remove_song_from_queue", {"songId"});
  r.async<&music::reorder_queue>("reorder_queue", {"songId", "newIndex"});
  r.async<&music::clear_queue>("clear_queue", {});
  r.async<&music::skip_song>("skip_song", {});
  r.async<&music::toggle_playback>("toggle_playback", {});
  r.async<&music::set_music_volume>("set_music_volume", {"volume"});
  r.async<&music::toggle_divede_mute>("toggle_divede_mute", {});
  r.async<&music::update_playback_position>("update_playback_position", {"position"});
  r.async<&music::get_music_settings>("get_music_settings", {});
  r.async<&music::save_music_settings>("save_music_settings", {"settings"});
}

}  // namespace music
