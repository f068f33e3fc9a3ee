/*
 * Writes the shared caption record, with the fields of each change set under one lock, and turns a
 * snapshot of it into the page's JSON.
 */
#include "features/overlay_server/subtitle_state.h"

#include "features/overlay_server/state.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace overlay_server {

void set_subtitle_text_only(Subtitles& subtitles, std::string text) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  const std::uint64_t now = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  auto state = subtitles.lock();
  state->text = std::move(text);
  // The stamp grows even if the clock does not: after 1000, a caption at 1000 or at 900 gets 1001,
  // and one at 1005 gets 1005.
  state->timestamp = std::max(now, state->timestamp + 1);
}

std::string get_subtitle_state_json(Subtitles& subtitles) {
  return core::json::dump(core::json::write(subtitles.snapshot()));
}

void set_subtitle_style(std::string style, State& state) { state.subtitles->lock()->style = std::move(style); }

void set_subtitle_background(bool enabled, double opacity, std::string color, State& overlay) {
  // Brings the opacity into the range the page expects: 1.7 is kept as 1.0 and -0.2 as 0.0.
  const double kept = std::clamp(opacity, 0.0, 1.0);
  auto state = overlay.subtitles->lock();
  state->backgroundEnabled = enabled;
  state->backgroundOpacity = static_cast<float>(kept);
  state->backgroundColor = std::move(color);
}

}  // namespace overlay_server
