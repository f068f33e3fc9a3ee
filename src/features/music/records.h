#pragma once
// The song-request queue's records: the queue's state as "music_state.json"
// keeps it and the pages read it, and the queue's limits of "music_settings.json". Keys are camel
// case, in declared order; the files take each record also as an array of its values.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "peers/yt_dlp/records.h"

namespace music {

struct MusicQueueState {
  std::vector<yt_dlp::Song> queue;  // in play order; the current song is not in it
  std::optional<yt_dlp::Song> currentSong;
  bool isPlaying = false;
  // A state never saved plays silently until the streamer sets a volume.
  std::uint32_t volume = 0;
  bool divedeMuted = false;  // the player plays at volume 0 while set
  std::uint32_t positionSeconds = 0;
  std::vector<yt_dlp::Song> history;  // oldest first, the newest kHistoryLimit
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
struct core::json::Record<music::MusicQueueState> {
  using T = music::MusicQueueState;
  static constexpr std::string_view name = "MusicQueueState";
  static constexpr auto fields = std::make_tuple(
      field("queue", &T::queue), field("currentSong", &T::currentSong), field("isPlaying", &T::isPlaying),
      field("volume", &T::volume), field("divedeMuted", &T::divedeMuted), field("positionSeconds", &T::positionSeconds),
      field("history", &T::history));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<music::MusicSettings> {
  using T = music::MusicSettings;
  static constexpr std::string_view name = "MusicSettings";
  static constexpr auto fields = std::make_tuple(
      field("maxQueueSize", &T::maxQueueSize), field("maxSongDuration", &T::maxSongDuration),
      field("allowDuplicates", &T::allowDuplicates), field("requireChannelPoints", &T::requireChannelPoints),
      field("channelPointCost", &T::channelPointCost));
  static constexpr ReadPolicy policy = kPageForm;
};
