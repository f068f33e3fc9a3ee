#pragma once
// What the input, filter, output and replay-buffer commands take from OBS's answers, and the
// volume conversions between the page's percent and OBS's decibels. Pure functions: no request is
// sent here, so every rule can be checked against answers shaped like OBS's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace obs {

using core::json::Json;

// The member of an object, or null when the value is no object or lacks it.
const Json* member(const Json& object, std::string_view key);
// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> signed64(const Json& value);

// ---- volume --------------------------------------------------------------------------------

// -100 dB and below read as 0 %, 0 dB and above as 100 %; between, 100·10^(dB/20) truncated.
std::uint8_t db_to_percent(double db);
// 100 % is exactly 0 dB and 0 % is -100 dB (OBS's floor) rather than minus infinity.
double percent_to_db(std::uint8_t percent);
// The range SetInputVolume accepts: -100 to +26 dB.
double clamp_db(double db);

// The result of get_input_volume. volume_db is written as null when it is not finite.
struct OBSInputVolume {
  std::uint8_t volume = 0;
  double volume_db = 0.0;
};

// ---- reading answers -------------------------------------------------------------------------

// "responseData" of an answer, or the whole answer when it has none.
const Json& data_or_answer(const Json& answer);
// The answer test of the commands that report OBS's refusal with a prefix of their own: no
// "requestStatus", or its "result" true, is success; otherwise prefix + comment ("Unknown error").
core::Result<> check_status_with_prefix(const Json& answer, std::string_view prefix);

// A JSON integer (no fraction) from 0 up, as an unsigned 64-bit value.
std::optional<std::uint64_t> non_negative_integer(const Json& value);
// The member as a boolean when it is one.
std::optional<bool> boolean_member(const Json& object, std::string_view key);
// The member as a text when it is one.
std::optional<std::string> text_member(const Json& object, std::string_view key);

std::vector<std::string> read_input_names(const Json& data);
bool read_input_mute(const Json& data);
// Fails with "Invalid volume response" when "inputVolumeDb" is not a number.
core::Result<OBSInputVolume> read_input_volume(const Json& data);

// One filter of a source, as the page receives it.
struct SourceFilter {
  std::string filter_name;
  std::string filter_kind;
  std::int32_t filter_index = 0;
  bool filter_enabled = false;
};
// The entries of "filters" in OBS's order; an entry with a missing or mistyped member is skipped.
std::vector<SourceFilter> read_filters(const Json& data);

struct DivedeStatus {
  bool is_streaming = false;
  bool is_recording = false;
  std::optional<std::string> divede_timecode;
  std::optional<std::string> record_timecode;
  std::uint64_t divede_bytes = 0;
  std::uint32_t divede_kbits_per_sec = 0;
  std::uint32_t divede_total_frames = 0;
  std::uint32_t divede_dropped_frames = 0;
  bool output_active = false;
  bool output_reconnecting = false;
};
// From the data of the stream status answer and of the record status answer.
DivedeStatus read_divede_status(const Json& stream, const Json& record);

struct OBSOutputSettings {
  std::uint32_t video_width = 1920;
  std::uint32_t video_height = 1080;
  std::uint32_t fps_numerator = 60;
  std::uint32_t fps_denominator = 1;
  std::uint32_t base_width = 1920;
  std::uint32_t base_height = 1080;
};
OBSOutputSettings read_output_settings(const Json& data);
// Frames per second as the log line shows them: integer division, a denominator of 0 counting as 1.
std::uint32_t whole_fps(const OBSOutputSettings& settings);

// The names of "GetOutputList"; fails when the answer has no "responseData" or no "outputs" array.
core::Result<std::vector<std::string>> read_outputs(const Json& answer);

struct ReplayBufferStatus {
  bool active = false;
};
struct OBSReplaySaveResult {
  bool success = true;
  std::optional<std::string> saved_path;
};
// "outputActive" when it is a boolean, else false.
bool read_output_active(const Json& data);
// "savedReplayPath" when it is a text.
std::optional<std::string> read_saved_replay_path(const Json& data);

struct OBSStatus {
  bool connected = false;
  std::string host;
  std::uint16_t port = 0;
  bool streaming = false;
  bool recording = false;
};

}  // namespace obs

template <>
struct core::json::Codec<obs::OBSInputVolume> {
  static std::string expected() { return "struct OBSInputVolume"; }
  static core::Result<obs::OBSInputVolume> read(const Json&) { return core::fail("OBSInputVolume is written only"); }
  static Json write(const obs::OBSInputVolume& v);
};

template <>
struct core::json::Record<obs::SourceFilter> {
  using T = obs::SourceFilter;
  static constexpr std::string_view name = "SourceFilter";
  static constexpr auto fields =
      std::make_tuple(field("filter_name", &T::filter_name), field("filter_kind", &T::filter_kind),
                      field("filter_index", &T::filter_index), field("filter_enabled", &T::filter_enabled));
};

template <>
struct core::json::Record<obs::DivedeStatus> {
  using T = obs::DivedeStatus;
  static constexpr std::string_view name = "DivedeStatus";
  static constexpr auto fields = std::make_tuple(
      field("is_streaming", &T::is_streaming), field("is_recording", &T::is_recording),
      field("divede_timecode", &T::divede_timecode), field("record_timecode", &T::record_timecode),
      field("divede_bytes", &T::divede_bytes), field("divede_kbits_per_sec", &T::divede_kbits_per_sec),
      field("divede_total_frames", &T::divede_total_frames),
      field("divede_dropped_frames", &T::divede_dropped_frames), field("output_active", &T::output_active),
      field("output_reconnecting", &T::output_reconnecting));
};

template <>
struct core::json::Record<obs::OBSOutputSettings> {
  using T = obs::OBSOutputSettings;
  static constexpr std::string_view name = "OBSOutputSettings";
  static constexpr auto fields = std::make_tuple(
      field("video_width", &T::video_width), field("video_height", &T::video_height),
      field("fps_numerator", &T::fps_numerator), field("fps_denominator", &T::fps_denominator),
      field("base_width", &T::base_width), field("base_height", &T::base_height));
};

template <>
struct core::json::Record<obs::ReplayBufferStatus> {
  using T = obs::ReplayBufferStatus;
  static constexpr std::string_view name = "ReplayBufferStatus";
  static constexpr auto fields = std::make_tuple(field("active", &T::active));
};

template <>
struct core::json::Record<obs::OBSReplaySaveResult> {
  using T = obs::OBSReplaySaveResult;
  static constexpr std::string_view name = "OBSReplaySaveResult";
  static constexpr auto fields = std::make_tuple(field("success", &T::success), field("saved_path", &T::saved_path));
};

template <>
struct core::json::Record<obs::OBSStatus> {
  using T = obs::OBSStatus;
  static constexpr std::string_view name = "OBSStatus";
  static constexpr auto fields =
      std::make_tuple(field("connected", &T::connected), field("host", &T::host), field("port", &T::port),
                      field("streaming", &T::streaming), field("recording", &T::recording));
};
