#pragma once
// The song-request queue's commands. Nothing here plays audio: the music player overlay page reads
// the state, plays the current song and asks the overlay server to skip at its end. Every change
// writes "music_state.json" (in the application-support folder "corvuline") before it answers
// with a copy of the whole state; a failed write is not reported and the change stays in memory.
//
// The commands run off the event loop (the files are written inside their record's lock); the
// `_now` forms are for threads that are not the event loop, as the overlay server's.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "features/music/state.h"
#include "core/result.h"

namespace music {

// The state file's path; makes the folder when missing.
core::Result<std::filesystem::path> get_music_state_path();

QCoro::Task<MusicQueueState> init_music_state(SharedState& music);
QCoro::Task<MusicQueueState> get_music_state(SharedState& music);
QCoro::Task<std::vector<yt_dlp::Song>> get_music_history(SharedState& music);
// Looks the song up (holding no lock), then applies the limits; the look-up runs even when the
// queue is full.
QCoro::Task<core::Result<yt_dlp::Song>> add_song_to_queue(std::string url, std::string requestedBy, SharedState& music);
QCoro::Task<MusicQueueState> remove_song_from_queue(std::string songId, SharedState& music);
QCoro::Task<MusicQueueState> reorder_queue(std::string songId, std::uint64_t newIndex, SharedState& music);
QCoro::Task<MusicQueueState> clear_queue(SharedState& music);
QCoro::Task<MusicQueueState> skip_song(SharedState& music);
QCoro::Task<MusicQueueState> toggle_playback(SharedState& music);
QCoro::Task<MusicQueueState> set_music_volume(std::uint32_t volume, SharedState& music);
QCoro::Task<MusicQueueState> toggle_divede_mute(SharedState& music);
// In memory only: the next reload of the file forgets it.
QCoro::Task<> update_playback_position(std::uint32_t position, SharedState& music);
QCoro::Task<MusicSettings> get_music_settings(SharedState& music);
// The settings change in memory whatever the write of "music_settings.json" does.
QCoro::Task<core::Result<>> save_music_settings(MusicSettings settings, SharedState& music);

MusicQueueState get_music_state_now(SharedState& music);
MusicQueueState skip_song_now(SharedState& music);
// The state as the overlay's "/music/state" serves it: compact, keys in the record's order.
std::string get_music_state_json(SharedState& music);

}  // namespace music
