#pragma once
// The pointer as the mouse tracker sees it: relative to the display under it, and that display.
#include <optional>

#include "features/mouse_tracker/state.h"
#include "core/json.h"
#include "platform/pointer.h"

namespace mouse_tracker {

// The pointer relative to the display that holds it (left and top edges inside, right and bottom
// outside), else relative to the main display; the centre of a 1920 by 1080 display without a
// reading.
Point position_on(const std::optional<platform::Desktop>& desktop);
Point get_mouse_position(SharedState& state);

// The display under the pointer: {display_id, display_index, total_displays, origin_x, origin_y,
// width, height, is_main}, and "fallback": true when no display holds the pointer and the main
// one is given. Keys in alphabetical order. A pointer that cannot be read counts as (0, 0).
Json display_record(const std::optional<platform::Desktop>& desktop);
Json get_display_info(SharedState& state);

}  // namespace mouse_tracker
