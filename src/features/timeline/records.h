#pragma once
// The run-of-show plan (a named timeline cut into sections, with the overlay's theme and
// switches), the record "timeline_data.json" keeps of it and of the clock, and the live state every
// timeline command answers and the timeline overlay polls.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace timeline {

enum class TimelineTheme { modern, minimal, detailed, neon, light, gradient, graph, glass, ruler };

struct TimelineSection {
  std::string id;  // lower-case hyphenated UUID version 4, given when the section is added
  std::string key;
  std::optional<std::string> subkey;
  std::uint32_t start_minutes = 0;
  std::uint32_t duration_minutes = 0;
  std::string color;  // a CSS colour
};

// Sections may overlap, leave gaps, be empty or run past the end: nothing checks them.
struct TimelineConfig {
  std::string id;
  std::string name;
  std::uint32_t total_duration_minutes = 0;
  std::vector<TimelineSection> sections;  // by start_minutes, once a section command has run
  TimelineTheme theme = TimelineTheme::modern;
  bool show_labels = true;
  bool show_time_markers = true;
  bool show_current_section = true;

  // "Default Timeline": three hours of intro, main content and wrap-up, with fresh ids.
  static TimelineConfig make_default();
};

struct PersistedTimelineData {
  std::optional<TimelineConfig> config;
  std::optional<std::uint64_t> started_at_unix;
  std::optional<std::uint64_t> paused_elapsed_seconds;  // always written
  bool is_paused = false;                               // written, required, never applied
};

struct TimelineState {
  bool is_running = false;
  std::uint64_t elapsed_seconds = 0;
  std::optional<TimelineSection> current_section;
  std::optional<TimelineSection> next_section;
  float progress_percent = 0;  // 0 to 100
  TimelineConfig config;
  std::optional<std::uint64_t> started_at;  // Unix seconds
};

}  // namespace timeline

template <>
struct core::json::Variants<timeline::TimelineTheme> {
  static constexpr std::array<std::string_view, 9> names = {"modern",   "minimal", "detailed", "neon", "light",
                                                            "gradient", "graph",   "glass",    "ruler"};
};

template <>
struct core::json::Record<timeline::TimelineSection> {
  using T = timeline::TimelineSection;
  static constexpr std::string_view name = "TimelineSection";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("key", &T::key), field("subkey", &T::subkey),
                      field("start_minutes", &T::start_minutes), field("duration_minutes", &T::duration_minutes),
                      field("color", &T::color));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<timeline::TimelineConfig> {
  using T = timeline::TimelineConfig;
  static constexpr std::string_view name = "TimelineConfig";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("total_duration_minutes", &T::total_duration_minutes),
      field("sections", &T::sections), field("theme", &T::theme), field("show_labels", &T::show_labels),
      field("show_time_markers", &T::show_time_markers), field("show_current_section", &T::show_current_section));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<timeline::PersistedTimelineData> {
  using T = timeline::PersistedTimelineData;
  static constexpr std::string_view name = "PersistedTimelineData";
  static constexpr auto fields =
      std::make_tuple(field("config", &T::config), field("started_at_unix", &T::started_at_unix),
                      field("paused_elapsed_seconds", &T::paused_elapsed_seconds), field("is_paused", &T::is_paused));
};

template <>
struct core::json::Record<timeline::TimelineState> {
  using T = timeline::TimelineState;
  static constexpr std::string_view name = "TimelineState";
  static constexpr auto fields =
      std::make_tuple(field("is_running", &T::is_running), field("elapsed_seconds", &T::elapsed_seconds),
                      field("current_section", &T::current_section), field("next_section", &T::next_section),
                      field("progress_percent", &T::progress_percent), field("config", &T::config),
                      field("started_at", &T::started_at));
};
