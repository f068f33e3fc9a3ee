#pragma once
// The records of text-to-speech: a queued viewer message, the settings that steer the speech,
// the running counters, one spoken message of the history, and what the overlay page reads.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace tts {

// One message waiting to be spoken. `queued_at` is Unix seconds as the redemption roads fill it
// (the page's test message carries milliseconds); it is stored and handed back, never read.
struct TTSRedemption {
  std::string id;
  std::string user_name;
  std::string text;
  std::string reward_id;
  std::string reward_title;
  std::uint32_t cost = 0;
  std::uint64_t queued_at = 0;

  bool operator==(const TTSRedemption&) const = default;
};

struct TTSSettings {
  bool enabled = true;
  float voice_rate = 0.5f;   // the speech command's rate is voice_rate × 200 + 100 words a minute
  float voice_pitch = 1.0f;  // pitch and volume are for the overlay page's own speech
  float volume = 1.0f;
  bool queue_enabled = true;  // whether max_queue_length limits the queue
  std::uint64_t max_queue_length = 10;
  bool profanity_filter = false;
  bool chaos_mode = false;  // speeches may overlap

  bool operator==(const TTSSettings&) const = default;
};

struct TTSStats {
  std::uint32_t total_redemptions = 0;   // messages accepted into the queue
  std::uint32_t pending_count = 0;       // accepted, not yet spoken or removed
  std::uint32_t completed_count = 0;     // spoken
  std::uint32_t total_points_spent = 0;  // channel points of the accepted messages

  bool operator==(const TTSStats&) const = default;
};

struct TTSHistoryEntry {
  std::string id;
  std::string user_name;
  std::string text;  // as queued, before the filter
  std::string reward_title;
  std::uint32_t cost = 0;
  std::uint64_t completed_at = 0;  // Unix seconds

  bool operator==(const TTSHistoryEntry&) const = default;
};

struct TTSOverlayState {
  std::vector<TTSRedemption> queue;  // oldest first
  TTSSettings settings;
  TTSStats stats;
};

}  // namespace tts

template <>
struct core::json::Record<tts::TTSRedemption> {
  using T = tts::TTSRedemption;
  static constexpr std::string_view name = "TTSRedemption";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("user_name", &T::user_name), field("text", &T::text),
                      field("reward_id", &T::reward_id), field("reward_title", &T::reward_title),
                      field("cost", &T::cost), field("queued_at", &T::queued_at));
};

// Every key but chaos_mode is required.
template <>
struct core::json::Record<tts::TTSSettings> {
  using T = tts::TTSSettings;
  static constexpr std::string_view name = "TTSSettings";
  static constexpr auto fields =
      std::make_tuple(field("enabled", &T::enabled), field("voice_rate", &T::voice_rate),
                      field("voice_pitch", &T::voice_pitch), field("volume", &T::volume),
                      field("queue_enabled", &T::queue_enabled), field("max_queue_length", &T::max_queue_length),
                      field("profanity_filter", &T::profanity_filter), withDefault("chaos_mode", &T::chaos_mode));
};

template <>
struct core::json::Record<tts::TTSStats> {
  using T = tts::TTSStats;
  static constexpr std::string_view name = "TTSStats";
  static constexpr auto fields = std::make_tuple(
      field("total_redemptions", &T::total_redemptions), field("pending_count", &T::pending_count),
      field("completed_count", &T::completed_count), field("total_points_spent", &T::total_points_spent));
};

template <>
struct core::json::Record<tts::TTSHistoryEntry> {
  using T = tts::TTSHistoryEntry;
  static constexpr std::string_view name = "TTSHistoryEntry";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("user_name", &T::user_name),
                                                 field("text", &T::text), field("reward_title", &T::reward_title),
                                                 field("cost", &T::cost), field("completed_at", &T::completed_at));
};

template <>
struct core::json::Record<tts::TTSOverlayState> {
  using T = tts::TTSOverlayState;
  static constexpr std::string_view name = "TTSOverlayState";
  static constexpr auto fields =
      std::make_tuple(field("queue", &T::queue), field("settings", &T::settings), field("stats", &T::stats));
};
