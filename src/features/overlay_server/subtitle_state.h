#pragma once
// What the subtitle overlay page shows: the latest live caption and when it came, the style
// preset's name and the caption box's background. Kept in memory only, in the overlay server's
// record (shared with the subtitle loop that writes the captions); every start of the program
// begins with the defaults.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "core/guarded.h"
#include "core/json.h"

namespace overlay_server {

struct SubtitleState {
  std::string text;
  std::string style = "default";
  std::uint64_t timestamp = 0;  // milliseconds since 1970 of the last caption
  bool backgroundEnabled = true;
  float backgroundOpacity = 0.75f;  // within 0 to 1
  std::string backgroundColor = "#000000";
};

using Subtitles = core::Guarded<SubtitleState>;
using SharedSubtitles = std::shared_ptr<Subtitles>;

struct State;

// Stores one caption and stamps it with the wall clock. A caption set in the same millisecond as
// the one before still gets a later stamp, so the page shows a repeated caption again.
void set_subtitle_text_only(Subtitles& subtitles, std::string text);
// The state as compact JSON, keys in alphabetical order (the overlay server's "/subtitles/state").
std::string get_subtitle_state_json(Subtitles& subtitles);

// Commands.
void set_subtitle_style(std::string style, State& state);
void set_subtitle_background(bool enabled, double opacity, std::string color, State& state);

}  // namespace overlay_server

// Declared in alphabetical order: the order the overlay page's JSON is written in.
template <>
struct core::json::Record<overlay_server::SubtitleState> {
  using S = overlay_server::SubtitleState;
  static constexpr std::string_view name = "SubtitleState";
  static constexpr auto fields =
      std::make_tuple(field("backgroundColor", &S::backgroundColor), field("backgroundEnabled", &S::backgroundEnabled),
                      field("backgroundOpacity", &S::backgroundOpacity), field("style", &S::style),
                      field("text", &S::text), field("timestamp", &S::timestamp));
};
