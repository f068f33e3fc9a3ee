/*
 * Talks to Spotify's Web API: it reads the profile, the current track and the queue, and sends the
 * player commands. Calls that start from the shared state first get a token from
 * refresh_token_if_needed, then send through api. Error kinds keep the causes apart: Transport
 * when no answer came, Refused for an error status, BadInput for a body that does not parse,
 * NotFound when there is no track to show. get_spotify_state has no error to return and folds
 * failures into its record instead.
 */
#include "features/spotify/playback.h"

#include <fmt/format.h>

#include "peers/spotify/credentials.h"
#include "core/endpoint.h"
#include "core/http.h"

namespace spotify {
namespace {

using core::fail;

// The token goes in a header only, and the client logs neither headers nor addresses.
QCoro::Task<core::http::Reply> api(std::string method, std::string_view path, const std::string& token) {
  // This is a plain function, not a coroutine: path and token are copied into the request before
  // it returns, so the caller's references need not outlive the call.
  core::http::Request request;
  request.method = std::move(method);
  request.url = core::endpoint("SPOTIFY_API") + std::string(path);
  request.headers = {{"Authorization", "Bearer " + token}};
  request.peer = "Spotify";
  // Skipping twice would be worse than a skip that may not have happened.
  request.atMostOnce = request.method != "GET";
  return core::http::send(std::move(request));
}

// What the page is shown of a track, now playing or queued.
template <class AlbumRecord>
SpotifyQueueItem itemOf(const TrackOf<AlbumRecord>& track) {
  // Artists "A" and "B" become "A, B": the separator is left out while the text is still empty.
  std::string artists;
  for (const auto& artist : track.artists) artists += (artists.empty() ? "" : ", ") + artist.name;
  // An album without images gives an empty address, as front() may not be called on an empty list.
  return {.trackName = track.name,
          .artistName = std::move(artists),
          .albumArtUrl = track.album.images.empty() ? "" : track.album.images.front().url,
          .durationMs = track.duration_ms,
          .trackUrl = track.external_urls.spotify};
}

// Spotify's own message of an error answer, else the status.
std::string refusalOf(const core::http::Reply& reply) {
  // The form looked for is an "error" object with a "message" text inside. Each level is checked
  // because the body of an error answer can be anything, and an empty message counts as none.
  if (auto body = core::json::parse(reply.readableBody()); body && body->is_object()) {
    const auto error = body->find("error");
    if (error != body->end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string() && !message->get_ref<const std::string&>().empty())
        return message->get<std::string>();
    }
  }
  return reply.statusText();
}

QCoro::Task<core::Result<>> control(SharedState& state, std::string method, std::string_view path,
                                    std::string_view what) {
  // Runs for all four player commands. Both path and what are views that are still read after a
  // suspension, so callers must pass text that outlives the task. The view what completes the
  // error text: "skip" gives "Failed to skip: " and the cause.
  auto pendingToken = refresh_token_if_needed(state);
  auto token = co_await std::move(pendingToken);
  if (!token) co_return fail(token.error());
  auto sending = api(std::move(method), path, *token);
  auto reply = co_await std::move(sending);
  if (!reply.sent) co_return fail(core::ErrorKind::Transport, fmt::format("Failed to {}: {}", what, reply.cause));
  if (!reply.success())
    co_return fail(core::ErrorKind::Refused, fmt::format("Failed to {}: {}", what, refusalOf(reply)), reply.status);
  co_return core::Result<>{};
}

}  // namespace

QCoro::Task<core::Result<SpotifyNowPlaying>> get_now_playing_internal(std::string token) {
  auto sending = api("GET", "/me/player/currently-playing", token);
  auto reply = co_await std::move(sending);
  if (!reply.sent)
    co_return fail(core::ErrorKind::Transport, fmt::format("Failed to get now playing: {}", reply.cause));
  // Must come before the parse: 204 is a success status without a body, and would otherwise end as
  // a parse error.
  if (reply.status == 204) co_return fail(core::ErrorKind::NotFound, "Nothing currently playing");
  if (!reply.success()) co_return fail(core::ErrorKind::Refused, "Failed to get now playing", reply.status);
  auto playing = core::json::readText<CurrentlyPlaying>(reply.body);
  if (!playing)
    co_return fail(core::ErrorKind::BadInput, fmt::format("Failed to parse now playing: {}", playing.error()));
  // A body can parse and still hold no track, which itemOf needs.
  if (!playing->item) co_return fail(core::ErrorKind::NotFound, "No track data");
  auto item = itemOf(*playing->item);
  // A missing progress is given as 0.
  co_return SpotifyNowPlaying{.isPlaying = playing->is_playing,
                              .trackName = std::move(item.trackName),
                              .artistName = std::move(item.artistName),
                              .albumName = playing->item->album.name,
                              .albumArtUrl = std::move(item.albumArtUrl),
                              .durationMs = item.durationMs,
                              .progressMs = playing->progress_ms.value_or(0),
                              .trackUrl = std::move(item.trackUrl)};
}

QCoro::Task<SpotifyState> get_spotify_state(SharedState& state) {
  auto pendingCredentials = credentials(state);
  auto* record = co_await std::move(pendingCredentials);
  // Without an access token the answer is the default state, and no request is made.
  if (!record->accessToken) co_return SpotifyState{};
  auto pendingToken2 = refresh_token_if_needed(state);
  auto token = co_await std::move(pendingToken2);
  if (!token) {
    // Still signed in, but Spotify did not answer: the page says so rather than "not connected".
    SpotifyState out;
    // Any other token error leaves the default state without this mark.
    if (unanswered(token.error())) out.refreshFailed = true;
    co_return out;
  }

  SpotifyState out{.connected = true};
  auto asking = api("GET", "/me", *token);
  auto reply = co_await std::move(asking);
  // From here on the state stays connected: a failed profile request or an unreadable profile only
  // leaves the name and picture unset.
  if (reply.success()) {
    if (auto profile = core::json::readText<UserProfile>(reply.body)) {
      out.userName = profile->display_name;
      if (!profile->images.empty()) out.userImage = profile->images.front().url;
    }
  }
  auto fetching = get_now_playing_internal(*token);
  // Nothing playing arrives as an error too, so it leaves nowPlaying unset just as a failed
  // request does.
  if (auto playing = co_await std::move(fetching)) out.nowPlaying = std::move(*playing);
  // Reached only with the state filled in; both early returns above skip it.
  tellStanding(state, out);
  co_return out;
}

QCoro::Task<core::Result<SpotifyNowPlaying>> get_spotify_now_playing(SharedState& state) {
  auto pendingToken3 = refresh_token_if_needed(state);
  auto token = co_await std::move(pendingToken3);
  if (!token) co_return fail(token.error());
  // The same request as in get_spotify_state, but here its errors reach the caller, including
  // NotFound when nothing is playing.
  auto pendingGetNowPlayingInternal = get_now_playing_internal(*token);
  co_return co_await std::move(pendingGetNowPlayingInternal);
}

QCoro::Task<core::Result<std::vector<SpotifyQueueItem>>> get_spotify_queue(SharedState& state) {
  auto pendingToken4 = refresh_token_if_needed(state);
  auto token = co_await std::move(pendingToken4);
  if (!token) co_return fail(token.error());
  auto asking = api("GET", "/me/player/queue", *token);
  auto reply = co_await std::move(asking);
  if (!reply.sent) co_return fail(core::ErrorKind::Transport, fmt::format("Failed to get queue: {}", reply.cause));
  // The text is fixed here, unlike in control, which adds Spotify's own message; the status still
  // travels with the error.
  if (!reply.success()) co_return fail(core::ErrorKind::Refused, "Failed to get queue", reply.status);
  auto queue = core::json::readText<QueueResponse>(reply.body);
  if (!queue) co_return fail(core::ErrorKind::BadInput, fmt::format("Failed to parse queue: {}", queue.error()));
  std::vector<SpotifyQueueItem> out;
  out.reserve(queue->queue.size());
  // The order of the answer is kept, and an empty queue gives an empty list, not an error.
  for (const auto& track : queue->queue) out.push_back(itemOf(track));
  co_return out;
}

QCoro::Task<core::Result<>> spotify_play(SharedState& state) {
  // The literals live as long as the program, which the view parameters of control need; the same
  // holds for the three commands below.
  return control(state, "PUT", "/me/player/play", "play");
}
QCoro::Task<core::Result<>> spotify_pause(SharedState& state) {
  return control(state, "PUT", "/me/player/pause", "pause");
}
QCoro::Task<core::Result<>> spotify_next(SharedState& state) {
  return control(state, "POST", "/me/player/next", "skip");
}
QCoro::Task<core::Result<>> spotify_previous(SharedState& state) {
  return control(state, "POST", "/me/player/previous", "go previous");
}

}  // namespace spotify
