#pragma once
// The mouse tracker's records: its settings as "mouse_tracker_settings.json" keeps them and the
// page edits them, the tracked scene item, and the saved original transform of
// "mouse_tracker_original.json".
#include <cstdint>
#include <string>
#include <tuple>

#include "core/json.h"

namespace mouse_tracker {

using core::json::Json;

struct MouseTrackerSettings {
  float zoom_level = 2.0f;  // the visible window is the source's size divided by it
  bool smooth_follow = true;
  float follow_speed = 0.15f;  // share of the remaining distance covered per cycle
  bool show_cursor = true;
  std::uint32_t cursor_size = 24;  // CSS pixels of the overlay's ring
  std::string cursor_color = "#8b5cf6";
  std::uint32_t border_radius = 0;    // corner radius of the overlay's view
  std::uint32_t screen_width = 1920;  // stand-in for a source or transform without a size
  std::uint32_t screen_height = 1080;
  friend bool operator==(const MouseTrackerSettings&, const MouseTrackerSettings&) = default;
};

// The scene item a follow loop moves the crop of, with its size in source pixels.
struct TrackingConfig {
  std::string scene_name;
  std::int64_t scene_item_id = 0;
  std::int32_t source_width = 0;
  std::int32_t source_height = 0;
};

// The transform of the tracked item before tracking began; one item at a time.
struct PersistedOriginal {
  std::string scene_name;
  std::int64_t scene_item_id = 0;
  Json transform;  // as OBS reported it
};

}  // namespace mouse_tracker

template <>
struct core::json::Record<mouse_tracker::MouseTrackerSettings> {
  using T = mouse_tracker::MouseTrackerSettings;
  static constexpr std::string_view name = "MouseTrackerSettings";
  static constexpr auto fields =
      std::make_tuple(field("zoom_level", &T::zoom_level), field("smooth_follow", &T::smooth_follow),
                      field("follow_speed", &T::follow_speed), field("show_cursor", &T::show_cursor),
                      field("cursor_size", &T::cursor_size), field("cursor_color", &T::cursor_color),
                      field("border_radius", &T::border_radius), field("screen_width", &T::screen_width),
                      field("screen_height", &T::screen_height));
};

template <>
struct core::json::Record<mouse_tracker::PersistedOriginal> {
  using T = mouse_tracker::PersistedOriginal;
  static constexpr std::string_view name = "PersistedOriginal";
  static constexpr auto fields =
      std::make_tuple(field("scene_name", &T::scene_name), field("scene_item_id", &T::scene_item_id),
                      field("transform", &T::transform));
};
