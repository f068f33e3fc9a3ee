/*
 * Holds plain data records and, after them, the core::json::Record specialisations that tie each
 * member to its JSON key. The credentials code reads and writes the stored sign-in and parses the
 * refresh answer through these, and publishes SpotifyState to the pages the same way. A struct and
 * its field list are linked only by the entries written there, so a new member needs an entry as
 * well. Keys in camelCase belong to the stored file and the page, those in snake_case to Spotify's
 * answers.
 */
#pragma once
// The Spotify module's records: the stored sign-in, what the page receives, and what is read of
// the accounts service's and the Web API's answers (keys not listed are ignored).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json.h"

namespace spotify {

// The sign-in as kept in "spotify_credentials.json". Being connected means holding an access
// token. In memory and in the file, a token held as the empty text lives in the credential store.
struct SpotifyCredentials {
  // Sent with each refresh, and kept when a refused refresh makes the tokens be forgotten.
  std::string clientId;
  // Three states matter: none means not connected, and saving then drops the store's entry; the
  // empty text makes valueOf ask the credential store; other text is the token itself.
  std::optional<std::string> accessToken;
  // refreshNow compares this with the token it sent, to notice a disconnect or a new sign-in that
  // happened while it waited.
  std::optional<std::string> refreshToken;
  // Set to the current time plus the answer's expires_in. With 1000 + 3600 = 4600, the access
  // token is used while the clock is below 4540, which leaves 60 seconds to spare. None makes the
  // next call refresh.
  std::optional<std::int64_t> expiresAt;  // whole seconds since the Unix epoch (UTC)
};

// ---- the accounts service's answers ----------------------------------------------------------

struct TokenResponse {
  std::string access_token;
  // Not optional here, unlike in RefreshResponse.
  std::string refresh_token;
  std::int64_t expires_in = 0;
};

// Read by refreshNow, which applies it only if the sign-in has not changed while the request was
// under way.
struct RefreshResponse {
  std::string access_token;
  // A lifetime in seconds, not a point in time; it is added to the clock when the answer is
  // stored.
  std::int64_t expires_in = 0;
  // When none comes, the refresh token already in the record stays in use.
  std::optional<std::string> refresh_token;
};

// ---- what the page receives ------------------------------------------------------------------

struct SpotifyNowPlaying {
  bool isPlaying = false;
  std::string trackName;
  std::string artistName;
  std::string albumName;
  std::string albumArtUrl;
  std::uint64_t durationMs = 0;
  // In milliseconds, like durationMs.
  std::uint64_t progressMs = 0;
  std::string trackUrl;
};

// A default-made state stands for signed out, and is what the pages are told when a refresh finds
// the sign-in gone. tellStanding compares only connected and refreshFailed, so a difference in the
// name or the track alone does not make it publish.
struct SpotifyState {
  bool connected = false;
  std::optional<std::string> userName;
  std::optional<std::string> userImage;
  std::optional<SpotifyNowPlaying> nowPlaying;
  // True (else left out) while the sign-in is kept but its refresh got no answer from Spotify (no
  // connection, a time-out or a 5xx): not connected now, tried again by the next call.
  std::optional<bool> refreshFailed;
};

// A waiting track has neither progress nor a playing flag, and no album name, which matches
// QueueAlbum leaving that name out.
struct SpotifyQueueItem {
  std::string trackName;
  std::string artistName;
  std::string albumArtUrl;
  std::uint64_t durationMs = 0;
  std::string trackUrl;
};

// ---- the Web API's answers -------------------------------------------------------------------

struct SpotifyImage {
  std::string url;
};

struct UserProfile {
  // Optional, so code using the profile has to handle a missing name.
  std::optional<std::string> display_name;
  std::vector<SpotifyImage> images;
};

struct Artist {
  std::string name;
};

struct ExternalUrls {
  std::string spotify;
};

struct Album {
  std::string name;
  std::vector<SpotifyImage> images;
};

// A queued track's album: its name is not read.
struct QueueAlbum {
  std::vector<SpotifyImage> images;
};

// A track now playing (with an Album) or queued (with a QueueAlbum).
template <class AlbumRecord>
struct TrackOf {
  std::string name;
  std::vector<Artist> artists;
  // The one member whose type varies. Track and QueueTrack are therefore separate types, yet share
  // the single Record template below.
  AlbumRecord album;
  std::uint64_t duration_ms = 0;
  ExternalUrls external_urls;
};
using Track = TrackOf<Album>;
using QueueTrack = TrackOf<QueueAlbum>;

struct CurrentlyPlaying {
  bool is_playing = false;
  std::optional<std::uint64_t> progress_ms;
  // Check this before use: an answer can be held here without a track, whatever is_playing says.
  std::optional<Track> item;
};

struct QueueResponse {
  std::vector<QueueTrack> queue;
};

}  // namespace spotify

// The specialisations stand outside namespace spotify because a template of core::json cannot be
// specialised from within it. They need to be seen before the first code that reads or writes the
// record.
template <>
struct core::json::Record<spotify::SpotifyCredentials> {
  using T = spotify::SpotifyCredentials;
  static constexpr std::string_view name = "SpotifyCredentials";
  // These keys are the format of the saved file; after renaming one, sign-ins already on disk
  // would no longer match it. field needs no qualifier, since the specialisation belongs to
  // core::json.
  static constexpr auto fields =
      std::make_tuple(field("clientId", &T::clientId), field("accessToken", &T::accessToken),
                      field("refreshToken", &T::refreshToken), field("expiresAt", &T::expiresAt));
};

template <>
struct core::json::Record<spotify::TokenResponse> {
  using T = spotify::TokenResponse;
  static constexpr std::string_view name = "TokenResponse";
  static constexpr auto fields =
      std::make_tuple(field("access_token", &T::access_token), field("refresh_token", &T::refresh_token),
                      field("expires_in", &T::expires_in));
};

template <>
struct core::json::Record<spotify::RefreshResponse> {
  using T = spotify::RefreshResponse;
  static constexpr std::string_view name = "RefreshResponse";
  static constexpr auto fields =
      std::make_tuple(field("access_token", &T::access_token), field("expires_in", &T::expires_in),
                      field("refresh_token", &T::refresh_token));
};

template <>
struct core::json::Record<spotify::SpotifyNowPlaying> {
  using T = spotify::SpotifyNowPlaying;
  static constexpr std::string_view name = "SpotifyNowPlaying";
  // The page receives these key names, so a change here has to be made there too.
  static constexpr auto fields = std::make_tuple(
      field("isPlaying", &T::isPlaying), field("trackName", &T::trackName), field("artistName", &T::artistName),
      field("albumName", &T::albumName), field("albumArtUrl", &T::albumArtUrl), field("durationMs", &T::durationMs),
      field("progressMs", &T::progressMs), field("trackUrl", &T::trackUrl));
};

template <>
struct core::json::Record<spotify::SpotifyState> {
  using T = spotify::SpotifyState;
  static constexpr std::string_view name = "SpotifyState";
  // standsAs looks up "connected" and "refreshFailed" by these texts in the last published state,
  // so a rename must reach it as well. It takes a missing "refreshFailed" as false, which fits
  // omitIfNone leaving the key out.
  static constexpr auto fields = std::make_tuple(field("connected", &T::connected), field("userName", &T::userName),
                                                 field("userImage", &T::userImage), field("nowPlaying", &T::nowPlaying),
                                                 omitIfNone("refreshFailed", &T::refreshFailed));
};

template <>
struct core::json::Record<spotify::SpotifyQueueItem> {
  using T = spotify::SpotifyQueueItem;
  static constexpr std::string_view name = "SpotifyQueueItem";
  static constexpr auto fields = std::make_tuple(field("trackName", &T::trackName), field("artistName", &T::artistName),
                                                 field("albumArtUrl", &T::albumArtUrl),
                                                 field("durationMs", &T::durationMs), field("trackUrl", &T::trackUrl));
};

template <>
struct core::json::Record<spotify::SpotifyImage> {
  using T = spotify::SpotifyImage;
  static constexpr std::string_view name = "SpotifyImage";
  static constexpr auto fields = std::make_tuple(field("url", &T::url));
};

template <>
struct core::json::Record<spotify::UserProfile> {
  using T = spotify::UserProfile;
  static constexpr std::string_view name = "UserProfile";
  static constexpr auto fields = std::make_tuple(field("display_name", &T::display_name), field("images", &T::images));
};

template <>
struct core::json::Record<spotify::Artist> {
  using T = spotify::Artist;
  static constexpr std::string_view name = "Artist";
  static constexpr auto fields = std::make_tuple(field("name", &T::name));
};

template <>
struct core::json::Record<spotify::ExternalUrls> {
  using T = spotify::ExternalUrls;
  static constexpr std::string_view name = "ExternalUrls";
  static constexpr auto fields = std::make_tuple(field("spotify", &T::spotify));
};

template <>
struct core::json::Record<spotify::Album> {
  using T = spotify::Album;
  static constexpr std::string_view name = "Album";
  static constexpr auto fields = std::make_tuple(field("name", &T::name), field("images", &T::images));
};

// A partial specialisation, so one field list serves both kinds of track; the album goes through
// the Record of whichever type was given.
template <class AlbumRecord>
struct core::json::Record<spotify::TrackOf<AlbumRecord>> {
  using T = spotify::TrackOf<AlbumRecord>;
  // Album gives "Track" and any other argument gives "QueueTrack", so a third album type would
  // need its own case here.
  static constexpr std::string_view name = std::is_same_v<AlbumRecord, spotify::Album> ? "Track" : "QueueTrack";
  static constexpr auto fields =
      std::make_tuple(field("name", &T::name), field("artists", &T::artists), field("album", &T::album),
                      field("duration_ms", &T::duration_ms), field("external_urls", &T::external_urls));
};

template <>
struct core::json::Record<spotify::CurrentlyPlaying> {
  using T = spotify::CurrentlyPlaying;
  static constexpr std::string_view name = "CurrentlyPlaying";
  static constexpr auto fields = std::make_tuple(field("is_playing", &T::is_playing),
                                                 field("progress_ms", &T::progress_ms), field("item", &T::item));
};

// May follow the TrackOf template, which needs it only once a QueueTrack is actually read or
// written.
template <>
struct core::json::Record<spotify::QueueAlbum> {
  using T = spotify::QueueAlbum;
  static constexpr std::string_view name = "QueueAlbum";
  static constexpr auto fields = std::make_tuple(field("images", &T::images));
};

template <>
struct core::json::Record<spotify::QueueResponse> {
  using T = spotify::QueueResponse;
  static constexpr std::string_view name = "QueueResponse";
  // Each element goes through the TrackOf list above, and its album through QueueAlbum's.
  static constexpr auto fields = std::make_tuple(field("queue", &T::queue));
};
