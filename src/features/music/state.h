#pragma once
// The song-request queue's state record. The queue is read from "music_state.json" by whoever
// touches it first (a command, the overlay server's thread, the chat listener), so a request from
// chat before the Music Queue screen opens never wipes the saved queue; `init_music_state` reads
// the file again. Every change holds the queue's lock through the file's write, so the writes land
// in the order of the changes. The lock is never taken on the event loop: the commands run off it.
#include "features/music/records.h"
#include "core/guarded.h"

namespace music {

MusicQueueState load_music_state();

struct SharedState {
  core::LazyGuarded<MusicQueueState> MUSIC_STATE{&load_music_state};
  // The limits start from their defaults in every run; nothing reads their file back.
  core::Guarded<MusicSettings> MUSIC_SETTINGS;
};

}  // namespace music
