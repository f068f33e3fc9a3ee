#pragma once
// The watch-together queue as "watch_queue.json" keeps it: the videos in play order, the playing
// flag, the player volume and the feature's nine settings, and the records the page reads.
//
// Terms the commands, the watch server and the page share: the current video is the first entry
// that is approved and not played; upcoming entries are approved and not played; pending entries
// are not approved; played entries have been skipped past.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace watch_together {

enum class Platform { YouTube, Unknown };

struct VideoEntry {
  std::string id;   // lower-case hyphenated UUID version 4, made when added
  std::string url;  // as submitted
  std::string video_id;
  Platform platform = Platform::YouTube;
  std::optional<std::string> title;  // none when the look-up gave none
  std::string submitted_by;
  bool approved = false;
  bool played = false;

  bool upcoming() const { return approved && !played; }
};

std::string default_mic_source();
std::string default_audio_source();
std::string default_ptt_hotkey();

struct WatchSettings {
  std::string trigger_command = "!watch";
  bool require_approval = true;
  bool auto_mute_mic = false;
  std::string mic_source_name = default_mic_source();
  std::string audio_source_name = default_audio_source();
  bool auto_restore_audio = false;
  bool ptt_enabled = true;
  std::string ptt_hotkey = default_ptt_hotkey();
  std::uint8_t ptt_duck_volume = 20;
};

struct VideoQueue {
  std::vector<VideoEntry> queue;
  std::uint64_t current_index = 0;  // kept as read; nothing uses it
  bool is_playing = false;
  std::uint8_t volume = 50;
  // The settings, in WatchSettings' order.
  std::string trigger_command = "!watch";
  bool require_approval = true;
  bool auto_mute_mic = false;
  std::string mic_source_name = default_mic_source();
  std::string audio_source_name = default_audio_source();
  bool auto_restore_audio = false;
  bool ptt_enabled = true;
  std::string ptt_hotkey = default_ptt_hotkey();
  std::uint8_t ptt_duck_volume = 20;

  WatchSettings settings() const;
  void set_settings(const WatchSettings& settings);

  // The current video, or null.
  const VideoEntry* current() const;
  VideoEntry* current();
};

struct QueueState {
  std::vector<VideoEntry> queue;
  std::optional<VideoEntry> current;
  bool is_playing = false;
  std::uint8_t volume = 50;
};

}  // namespace watch_together

template <>
struct core::json::Variants<watch_together::Platform> {
  static constexpr std::array<std::string_view, 2> names = {"YouTube", "Unknown"};
};

template <>
struct core::json::Record<watch_together::VideoEntry> {
  using T = watch_together::VideoEntry;
  static constexpr std::string_view name = "VideoEntry";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("url", &T::url),
                                                 field("video_id", &T::video_id), field("platform", &T::platform),
                                                 field("title", &T::title), field("submitted_by", &T::submitted_by),
                                                 field("approved", &T::approved), field("played", &T::played));
};

template <>
struct core::json::Record<watch_together::WatchSettings> {
  using T = watch_together::WatchSettings;
  static constexpr std::string_view name = "WatchSettings";
  static constexpr auto fields = std::make_tuple(
      field("trigger_command", &T::trigger_command), field("require_approval", &T::require_approval),
      withDefault("auto_mute_mic", &T::auto_mute_mic), withDefault("mic_source_name", &T::mic_source_name),
      withDefault("audio_source_name", &T::audio_source_name),
      withDefault("auto_restore_audio", &T::auto_restore_audio), withDefault("ptt_enabled", &T::ptt_enabled),
      withDefault("ptt_hotkey", &T::ptt_hotkey), withDefault("ptt_duck_volume", &T::ptt_duck_volume));
};

template <>
struct core::json::Record<watch_together::VideoQueue> {
  using T = watch_together::VideoQueue;
  static constexpr std::string_view name = "VideoQueue";
  static constexpr auto fields = std::make_tuple(
      field("queue", &T::queue), field("current_index", &T::current_index), field("is_playing", &T::is_playing),
      field("volume", &T::volume), field("trigger_command", &T::trigger_command),
      field("require_approval", &T::require_approval), withDefault("auto_mute_mic", &T::auto_mute_mic),
      withDefault("mic_source_name", &T::mic_source_name), withDefault("audio_source_name", &T::audio_source_name),
      withDefault("auto_restore_audio", &T::auto_restore_audio), withDefault("ptt_enabled", &T::ptt_enabled),
      withDefault("ptt_hotkey", &T::ptt_hotkey), withDefault("ptt_duck_volume", &T::ptt_duck_volume));
};

template <>
struct core::json::Record<watch_together::QueueState> {
  using T = watch_together::QueueState;
  static constexpr std::string_view name = "QueueState";
  static constexpr auto fields = std::make_tuple(field("queue", &T::queue), field("current", &T::current),
                                                 field("is_playing", &T::is_playing), field("volume", &T::volume));
};
