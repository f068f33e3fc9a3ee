/*
 * Turns the JSON of OBS's answers into typed values and converts volume between percent and
 * decibels. Reading is layered: member() finds a value or null, typed helpers such as
 * text_member() accept it only in the expected JSON type, and the readers build structs and lists
 * from those. Each reader settles for itself what a missing or mistyped value means: a default, a
 * skipped entry or a failed Result. Readers with a parameter named data expect the inner object
 * that data_or_answer() yields, while check_status_with_prefix() and read_outputs() look for their
 * keys in the whole answer.
 */
#include "commands/obs/readings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace obs {

// The pointer refers into the object, so it is good only while that object lives unchanged. A key
// that is present with a JSON null gives a pointer to that null value, not nullptr, so callers
// still have to test the type.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> signed64(const Json& value) {
  // Unsigned is tested first because is_number_integer() is true for unsigned values as well;
  // without this branch 2^63 would be converted to a negative number instead of being refused.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

namespace {

std::uint64_t u64_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v) return 0;
  // Missing, negative, fractional and non-numeric values all end up as 0, so a caller cannot tell
  // them from a real 0.
  return non_negative_integer(*v).value_or(0);
}

std::uint32_t low32_member(const Json& object, std::string_view key, std::uint32_t fallback) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  auto n = non_negative_integer(*v);
  // The fallback covers a missing or unusable value, not a large one: the cast keeps the low 32
  // bits, so 4294967297 gives 1.
  return n ? static_cast<std::uint32_t>(*n) : fallback;
}

}  // namespace

// ---- volume --------------------------------------------------------------------------------

std::uint8_t db_to_percent(double db) {
  // NaN has to be caught here: it fails both range comparisons and std::clamp, and converting it
  // to an integer is undefined.
  if (std::isnan(db) || db <= -100.0) return 0;
  if (db >= 0.0) return 100;
  // Decibels are an amplitude ratio, hence the division by 20: -6 dB gives 100 * 10^-0.3 = 50.1,
  // which is cut to 50.
  const double percent = std::clamp(100.0 * std::pow(10.0, db / 20.0), 0.0, 255.0);
  return static_cast<std::uint8_t>(std::trunc(percent));
}

double percent_to_db(std::uint8_t percent) {
  if (percent == 100) return 0.0;
  // log10(0) is minus infinity, so silence needs its own value; -100 is also the point at which
  // db_to_percent() returns 0.
  if (percent == 0) return -100.0;
  return 20.0 * std::log10(static_cast<double>(percent) / 100.0);
}

double clamp_db(double db) { return std::min(std::max(db, -100.0), 26.0); }

// ---- reading answers -------------------------------------------------------------------------

const Json& data_or_answer(const Json& answer) {
  // Returns a reference into the answer, which must therefore outlive every use of the result. A
  // "responseData" of null is returned as it is, and the member readers then find nothing in it.
  const Json* data = member(answer, "responseData");
  return data ? *data : answer;
}

core::Result<> check_status_with_prefix(const Json& answer, std::string_view prefix) {
  const Json* status = member(answer, "requestStatus");
  if (!status) return {};
  // Once "requestStatus" exists, only a boolean true counts as success; a missing "result", or one
  // of another type such as 1, is a failure.
  const Json* result = member(*status, "result");
  if (result && result->is_boolean() && result->get<bool>()) return {};
  const Json* comment = member(*status, "comment");
  return core::fail(fmt::format("{}{}", prefix, comment && comment->is_string() ? comment->get<std::string>()
                                                                                  : std::string("Unknown error")));
}

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A value from 0 up can also be stored as a signed integer, for instance when the JSON was built
  // from an int, so the sign is checked here. Floating-point numbers fail both tests, even 3.0.
  if (value.is_number_integer()) {
    auto i = value.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<bool> boolean_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::vector<std::string> read_input_names(const Json& data) {
  std::vector<std::string> names;
  const Json* inputs = member(data, "inputs");
  // No usable "inputs" array means an empty list rather than an error; within the array, entries
  // without a text name are left out and the rest keep their order.
  if (!inputs || !inputs->is_array()) return names;
  for (const auto& input : *inputs)
    if (auto name = text_member(input, "inputName")) names.push_back(std::move(*name));
  return names;
}

bool read_input_mute(const Json& data) { return boolean_member(data, "inputMuted").value_or(false); }

core::Result<OBSInputVolume> read_input_volume(const Json& data) {
  const Json* db = member(data, "inputVolumeDb");
  if (!db || !db->is_number()) return core::fail("Invalid volume response");
  // The decibel value is kept unrounded beside the percent, so the loss from truncation affects
  // only the percent.
  const double value = db->get<double>();
  return OBSInputVolume{db_to_percent(value), value};
}

std::vector<SourceFilter> read_filters(const Json& data) {
  std::vector<SourceFilter> filters;
  const Json* list = member(data, "filters");
  if (!list || !list->is_array()) return filters;
  for (const auto& entry : *list) {
    auto name = text_member(entry, "filterName");
    auto kind = text_member(entry, "filterKind");
    const Json* index = member(entry, "filterIndex");
    auto enabled = boolean_member(entry, "filterEnabled");
    // Goes through the integer test so that an index given as text or as a fraction drops the
    // entry instead of being converted.
    auto index64 = index ? signed64(*index) : std::nullopt;
    // Everything is checked before the moves below, so one bad entry costs only itself and a
    // partly filled filter is never added.
    if (!name || !kind || !index64 || !enabled) continue;
    filters.push_back(SourceFilter{std::move(*name), std::move(*kind), static_cast<std::int32_t>(*index64), *enabled});
  }
  return filters;
}

DivedeStatus read_divede_status(const Json& stream, const Json& record) {
  DivedeStatus status;
  status.is_streaming = read_output_active(stream);
  status.is_recording = read_output_active(record);
  status.divede_timecode = text_member(stream, "outputTimecode");
  status.record_timecode = text_member(record, "outputTimecode");
  status.divede_bytes = u64_member(stream, "outputBytes");
  // The rate is an average over the whole output time. Bits per millisecond equal kilobits per
  // second: 750000 bytes in 1000 ms give 6000000 / 1000 = 6000. A duration of 0 or a missing one
  // leaves the rate at its default of 0 and avoids dividing by zero.
  if (const std::uint64_t duration_ms = u64_member(stream, "outputDuration"); duration_ms > 0) {
    // In 128 bits so that a large byte count cannot wrap before the division.
    const auto kbits = static_cast<unsigned __int128>(status.divede_bytes) * 8 / duration_ms;
    status.divede_kbits_per_sec = static_cast<std::uint32_t>(kbits);
  }
  status.divede_total_frames = static_cast<std::uint32_t>(u64_member(stream, "outputTotalFrames"));
  status.divede_dropped_frames = static_cast<std::uint32_t>(u64_member(stream, "outputSkippedFrames"));
  // Follows the stream alone; a running recording does not set it.
  status.output_active = status.is_streaming;
  status.output_reconnecting = boolean_member(stream, "outputReconnecting").value_or(false);
  return status;
}

OBSOutputSettings read_output_settings(const Json& data) {
  OBSOutputSettings s;
  // Each field passes its own default as the fallback, so a partial answer overrides only the
  // values it holds.
  s.video_width = low32_member(data, "outputWidth", s.video_width);
  s.video_height = low32_member(data, "outputHeight", s.video_height);
  s.fps_numerator = low32_member(data, "fpsNumerator", s.fps_numerator);
  s.fps_denominator = low32_member(data, "fpsDenominator", s.fps_denominator);
  s.base_width = low32_member(data, "baseWidth", s.base_width);
  s.base_height = low32_member(data, "baseHeight", s.base_height);
  return s;
}

std::uint32_t whole_fps(const OBSOutputSettings& settings) {
  // 60000 / 1001 gives 59, since the fraction is dropped.
  return settings.fps_numerator / (settings.fps_denominator == 0 ? 1 : settings.fps_denominator);
}

core::Result<std::vector<std::string>> read_outputs(const Json& answer) {
  // Looks for "responseData" directly instead of using data_or_answer(), so an answer without it
  // is an error. An "outputs" array that is empty is a success with no names.
  const Json* data = member(answer, "responseData");
  if (!data) return core::fail("No responseData in response");
  const Json* outputs = member(*data, "outputs");
  if (!outputs || !outputs->is_array()) return core::fail("No outputs in response");
  std::vector<std::string> names;
  for (const auto& output : *outputs)
    if (auto name = text_member(output, "outputName")) names.push_back(std::move(*name));
  return names;
}

bool read_output_active(const Json& data) { return boolean_member(data, "outputActive").value_or(false); }

std::optional<std::string> read_saved_replay_path(const Json& data) { return text_member(data, "savedReplayPath"); }

}  // namespace obs

core::json::Json core::json::Codec<obs::OBSInputVolume>::write(const obs::OBSInputVolume& v) {
  Json out = Json::object();
  out["volume"] = v.volume;
  // JSON has no notation for infinity or NaN, so null stands in for them.
  out["volume_db"] = std::isfinite(v.volume_db) ? Json(v.volume_db) : Json(nullptr);
  return out;
}
