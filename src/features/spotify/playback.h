#pragma once
// The streamer's playback through the Spotify Web API: the signed-in profile, the track now
// playing, the queue, and play, pause, next and previous. Every call first gets its access token
// from refresh_token_if_needed; nothing is kept between calls and nothing is retried.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "peers/spotify/records.h"
#include "peers/spotify/state.h"
#include "core/result.h"

namespace spotify {

// The track now playing: "Nothing currently playing" (204), "No track data" and the read errors
// fail it.
QCoro::Task<core::Result<SpotifyNowPlaying>> get_now_playing_internal(std::string token);

// ---- commands --------------------------------------------------------------------------------

// The not-connected state when no token is held or none can be had (with refreshFailed when
// Spotify did not answer the refresh of a kept sign-in); otherwise connected, with what the
// profile and the now-playing fetch gave (each null when it failed). A change of that standing
// reaches the pages too.
QCoro::Task<SpotifyState> get_spotify_state(SharedState& state);
QCoro::Task<core::Result<SpotifyNowPlaying>> get_spotify_now_playing(SharedState& state);
// Every entry of the queue, in order.
QCoro::Task<core::Result<std::vector<SpotifyQueueItem>>> get_spotify_queue(SharedState& state);
// A control answered outside 2xx fails with Spotify's message ("No active device found"), else
// the status.
QCoro::Task<core::Result<>> spotify_play(SharedState& state);
QCoro::Task<core::Result<>> spotify_pause(SharedState& state);
QCoro::Task<core::Result<>> spotify_next(SharedState& state);
QCoro::Task<core::Result<>> spotify_previous(SharedState& state);

}  // namespace spotify
