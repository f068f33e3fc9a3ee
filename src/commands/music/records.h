#pragma once
// The song-request queue's records: a requested `Song`, the queue's state as "music_state.json"
// keeps it and the pages read it, and the queue's limits of "music_settings.json". Keys are camel
// case, in declared order; the files take each record also as an array of its values.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace music {

struct Song {
  std::string id;  // UUID version 4, one per request: two requests of one video differ
  std::string title;
  std::string artist;
  std::uint32_t durationSeconds = 0;  // 0 when unknown
  std::string thumbnailUrl;           // empty when none
  std::string sourceUrl;              // what the player plays and the duplicate test compares
  std::string sourceType = "youtube";
  std::string requestedBy;
  std::string requestedAt;  // RFC 3339, UTC, "+00:00"
};

struct MusicQueueState {
  std::vector<Song> queue;  // in play order; the current song is not in it
  std::optional<Song> currentSong;
  bool isPlaying = false;
  // A state never saved plays silently until the streamer sets a volume.
  std::uint32_t volume = 0;
  bool divedeMuted = false;  // the player plays at volume 0 while set
  std::uint32_t positionSeconds = 0;
  std::vector<Song> history;  // oldest first, the newest kHistoryLimit
};

inline constexpr std::size_t kHistoryLimit = 50;
inline constexpr std::uint32_t kMaxVolume = 100;

struct MusicSettings {
  std::uint32_t maxQueueSize = 50;  // the current song does not count
  std::uint32_t maxSongDuration = 14400;
  bool allowDuplicates = false;
  // Kept and handed back only.
  bool requireChannelPoints = false;
  std::uint32_t channelPointCost = 100;
};

}  // namespace music

template <>
struct core::json::Record<music::Song> {
  using T = music::Song;
  static constexpr std::string_view name = "Song";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("title", &T::title), field("artist", &T::artist),
                      field("durationSeconds", &T::durationSeconds), field("thumbnailUrl", &T::thumbnailUrl),
                      field("sourceUrl", &T::sourceUrl), field("sourceType", &T::sourceType),
                      field("requestedBy", &T::requestedBy), field("requestedAt", &T::requestedAt));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<music::MusicQueueState> {
  using T = music::MusicQueueState;
  static constexpr std::string_view name = "MusicQueueState";
  static constexpr auto fields =
      std::make_tuple(field("queue", &T::queue), field("currentSong", &T::currentSong),
                      field("isPlaying", &T::isPlaying), field("volume", &T::volume),
                      field("divedeMuted", &T::divedeMuted), field("positionSeconds", &T::positionSeconds),
                      field("history", &T::history));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<music::MusicSettings> {
  using T = music::MusicSettings;
  static constexpr std::string_view name = "MusicSettings";
  static constexpr auto fields =
      std::make_tuple(field("maxQueueSize", &T::maxQueueSize), field("maxSongDuration", &T::maxSongDuration),
                      field("allowDuplicates", &T::allowDuplicates),
                      field("requireChannelPoints", &T::requireChannelPoints),
                      field("channelPointCost", &T::channelPointCost));
  static constexpr ReadPolicy policy = kPageForm;
};
