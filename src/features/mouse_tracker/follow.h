#pragma once
// Mouse follow zoom: while tracking, about sixty times a second the tracked display-capture item
// is cropped around the smoothed pointer and scaled back into the box it had before, so viewers
// see a magnified window that travels with the pointer. Start keeps the item's original
// transform (in memory and in its file, so a crash does not leave the source zoomed) and stop puts
// it back.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "features/mouse_tracker/records.h"
#include "features/mouse_tracker/state.h"
#include "core/result.h"

namespace mouse_tracker {

// The crop of a source, in source pixels.
struct Crop {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const Crop&, const Crop&) = default;
};

// The window of width / zoom by height / zoom centred on `centre` (in pointer units, `factor`
// source pixels each), pushed back inside the source at its edges. A zoom below 1 counts as 1.
Crop crop_around(Point centre, std::int32_t width, std::int32_t height, float zoom, double factor);

// One cycle's smoothing: a share `speed` of the way from `held` to `pointer`, or the pointer
// itself when smoothing is off.
Point smoothed(Point held, Point pointer, bool smooth, float speed);

// The transform one cycle sends: the crop, scaled into the original's box (the screen's size at
// the origin without one).
Json follow_transform(const std::optional<Json>& original, const MouseTrackerSettings& settings, const Crop& crop);

// Whether the n-th failed update in a row (from 0) is logged: the 1st, the 301st, ...
constexpr bool failure_logged(std::uint64_t before) { return before % 300 == 0; }

// Commands.
QCoro::Task<core::Result<>> start_mouse_tracking(std::string scene_name, std::int64_t scene_item_id,
                                                 std::int32_t source_width, std::int32_t source_height,
                                                 SharedState& state);
QCoro::Task<core::Result<>> stop_mouse_tracking(SharedState& state);
bool is_mouse_tracking_active(SharedState& state);

}  // namespace mouse_tracker
