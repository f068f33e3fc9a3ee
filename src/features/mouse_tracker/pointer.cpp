#include "features/mouse_tracker/pointer.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/logging.h"

namespace mouse_tracker {
namespace {

// Where the pointer counts as being when it cannot be read.
constexpr Point kFallbackPosition{960.0, 540.0};

// The far edges are outside, so neighbours do not both claim the border: with displays at 0 and
// 1920, each 1920 wide, x = 1920 belongs to the second.
bool holds(const platform::DisplayBounds& d, const platform::PointerPosition& p) {
  return d.x <= p.x && p.x < d.x + d.width && d.y <= p.y && p.y < d.y + d.height;
}

// The index of the display under the pointer; nullopt when none holds it.
std::optional<std::size_t> displayUnder(const platform::Desktop& desktop) {
  const auto& list = desktop.displays;
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return holds(d, desktop.pointer); });
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

// Points into the reading's own list, so it must not outlive `desktop`.
const platform::DisplayBounds* mainDisplay(const platform::Desktop& desktop) {
  const auto& list = desktop.displays;
  const auto it = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.main; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

// On a display that starts at x 1920, a pointer at 2500 becomes 580. Relative to the main display
// the result can be negative or beyond its size; crop_around pushes the window back inside.
Point position_on(const std::optional<platform::Desktop>& desktop) {
  if (!desktop) return kFallbackPosition;
  const auto& p = desktop->pointer;
  if (const auto index = displayUnder(*desktop)) {
    const auto& d = desktop->displays[*index];
    const Point relative{p.x - d.x, p.y - d.y};
    core::log("mouse_tracker")->debug("Mouse on display {}: ({:.1f}, {:.1f})", d.id, relative.x, relative.y);
    return relative;
  }
  const auto* main = mainDisplay(*desktop);
  return main ? Point{p.x - main->x, p.y - main->y} : Point{p.x, p.y};
}

Point get_mouse_position(SharedState& state) { return position_on(state.pointer->desktop()); }

Json display_record(const std::optional<platform::Desktop>& desktop) {
  const platform::Desktop none;
  const auto& reading = desktop ? *desktop : none;
  const auto index = displayUnder(reading);
  const auto* main = mainDisplay(reading);
  // Stands in when there is no main display either, and is marked as main.
  const platform::DisplayBounds missing{.main = true};
  const auto& d = index ? reading.displays[*index] : (main ? *main : missing);
  Json record = Json::object();
  record["display_id"] = d.id;
  // Without a hit this is 0, wherever the main display is in the list; "fallback" tells the cases
  // apart.
  record["display_index"] = index.value_or(0);
  if (!index) record["fallback"] = true;
  record["height"] = d.height;
  record["is_main"] = d.main;
  record["origin_x"] = d.x;
  record["origin_y"] = d.y;
  record["total_displays"] = reading.displays.size();
  record["width"] = d.width;
  return record;
}

Json get_display_info(SharedState& state) { return display_record(state.pointer->desktop()); }

}  // namespace mouse_tracker
