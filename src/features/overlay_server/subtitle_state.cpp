#include "features/overlay_server/subtitle_state.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace overlay_server {

core::Guarded<SubtitleState>& SUBTITLE_STATE() {
  static core::Guarded<SubtitleState> state;
  return state;
}

void set_subtitle_text_only(std::string text) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  const std::uint64_t now = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  auto state = SUBTITLE_STATE().lock();
  state->text = std::move(text);
  state->timestamp = std::max(now, state->timestamp + 1);
}

std::string get_subtitle_state_json() { return core::json::dump(core::json::write(SUBTITLE_STATE().snapshot())); }

void set_subtitle_style(std::string style) { SUBTITLE_STATE().lock()->style = std::move(style); }

void set_subtitle_background(bool enabled, double opacity, std::string color) {
  const double kept = std::clamp(opacity, 0.0, 1.0);
  auto state = SUBTITLE_STATE().lock();
  state->backgroundEnabled = enabled;
  state->backgroundOpacity = static_cast<float>(kept);
  state->backgroundColor = std::move(color);
}

}  // namespace overlay_server
