#pragma once
// How the OBS commands read OBS's answers (the status, and "responseData" as a declared record),
// the answer records of the input, filter, output and replay-buffer requests with what the page
// gets from them, and the volume conversions between the page's percent and OBS's decibels. Pure
// functions: no request is sent here, so every rule can be checked against answers shaped like
// OBS's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace obs {

using core::json::Json;

// The member of an object, or null when the value is no object or lacks it.
const Json* member(const Json& object, std::string_view key);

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
//
// An answer's "responseData" is read as a record declared with core::json::Record, forgivingly:
// a `withDefault` member that is missing or of another type keeps its default, a list leaves out
// the entries that do not read, and a record whose required members do not read fails with the
// answer's own text. An answer type may declare those texts as
//   static constexpr AnswerTexts texts{.noData = "...", .unreadable = "..."};
// Without `noData`, an answer without "responseData" is read whole (a refused request's answer
// then gives the defaults).

inline constexpr core::json::ReadPolicy kAnswerReading{.unreadable = core::json::Unreadable::Skipped};

struct AnswerTexts {
  std::string_view noData;      // the error without "responseData"; empty: read the whole answer
  std::string_view unreadable;  // the error when a required member does not read
};

// An answer of which only the status counts.
struct NoData {};

// "responseData" of an answer, or the whole answer when it has none.
const Json& data_or_answer(const Json& answer);

// The answer's "requestStatus": success without one, or with "result" true; the code when it is
// an integer (else 0), the comment when it is a text (else "Unknown error").
struct RequestStatus {
  bool ok = true;
  std::int64_t code = 0;
  std::string comment = "Unknown error";
};
RequestStatus request_status(const Json& answer);

// How a call judges the status.
struct StatusCheck {
  enum class Form {
    Ignored,   // the request reached OBS: that is what counts
    Coded,     // "OBS error ({code}): {comment}"
    Prefixed,  // prefix + comment
  };
  Form form = Form::Ignored;
  std::string_view prefix;
  // When set, a refusal is logged too: "{logAs}: {code} - {comment}".
  std::string_view logAs;
};
inline constexpr StatusCheck kStatusChecked{StatusCheck::Form::Coded};
constexpr StatusCheck refusedWith(std::string_view prefix) { return {StatusCheck::Form::Prefixed, prefix}; }

// A refusal fails with the check's text, kind Refused and OBS's code as the status.
core::Result<> check_status(const Json& answer, const StatusCheck& check);
// The answer test of the commands that report OBS's refusal with a prefix of their own.
core::Result<> check_status_with_prefix(const Json& answer, std::string_view prefix);

template <class T>
constexpr AnswerTexts answerTexts() {
  if constexpr (requires { T::texts; }) return T::texts;
  else return AnswerTexts{};
}

// The status test, then the record.
template <class Response>
core::Result<Response> read_answer(const Json& answer, const StatusCheck& check = {}) {
  if (auto ok = check_status(answer, check); !ok) return core::fail(std::move(ok.error()));
  if constexpr (std::is_same_v<Response, NoData>) {
    return NoData{};
  } else {
    constexpr AnswerTexts texts = answerTexts<Response>();
    const Json* data = member(answer, "responseData");
    if (!data && !texts.noData.empty()) return core::fail(core::ErrorKind::BadInput, std::string(texts.noData));
    auto record = core::json::read<Response>(data ? *data : answer, kAnswerReading);
    if (!record) return core::fail(core::ErrorKind::BadInput, std::string(texts.unreadable));
    return record;
  }
}

// ---- the answers of the input, filter, output and replay-buffer requests ----------------------

// An entry of a list that counts only when it has a name.
struct InputEntry {
  std::string inputName;
};
struct InputList {
  std::vector<InputEntry> inputs;
};
struct InputMute {
  bool inputMuted = false;
};
struct InputVolume {
  static constexpr AnswerTexts texts{.unreadable = "Invalid volume response"};
  double inputVolumeDb = 0.0;
};

struct FilterEntry {
  std::string filterName;
  std::string filterKind;
  std::int64_t filterIndex = 0;
  bool filterEnabled = false;
};
struct FilterList {
  std::vector<FilterEntry> filters;
};

// GetStreamStatus and GetRecordStatus.
struct OutputStatus {
  bool outputActive = false;
  std::optional<std::string> outputTimecode;
  std::uint64_t outputBytes = 0;
  std::uint64_t outputDuration = 0;  // ms
  std::uint64_t outputTotalFrames = 0;
  std::uint64_t outputSkippedFrames = 0;
  bool outputReconnecting = false;
};

struct VideoSettings {
  std::uint64_t outputWidth = 1920;
  std::uint64_t outputHeight = 1080;
  std::uint64_t fpsNumerator = 60;
  std::uint64_t fpsDenominator = 1;
  std::uint64_t baseWidth = 1920;
  std::uint64_t baseHeight = 1080;
};

struct OutputEntry {
  std::string outputName;
};
struct OutputList {
  static constexpr AnswerTexts texts{.noData = "No responseData in response", .unreadable = "No outputs in response"};
  std::vector<OutputEntry> outputs;
};

struct SavedReplay {
  std::optional<std::string> savedReplayPath;
};

// ---- what the page gets ----------------------------------------------------------------------

std::vector<std::string> input_names(const InputList& list);
OBSInputVolume input_volume(const InputVolume& answer);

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
std::vector<SourceFilter> source_filters(const FilterList& list);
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
// From the stream status answer and the record status answer.
DivedeStatus divede_status(const OutputStatus& stream, const OutputStatus& record);
DivedeStatus read_divede_status(const Json& stream, const Json& record);

struct OBSOutputSettings {
  std::uint32_t video_width = 1920;
  std::uint32_t video_height = 1080;
  std::uint32_t fps_numerator = 60;
  std::uint32_t fps_denominator = 1;
  std::uint32_t base_width = 1920;
  std::uint32_t base_height = 1080;
};
OBSOutputSettings output_settings(const VideoSettings& answer);
OBSOutputSettings read_output_settings(const Json& data);
// Frames per second as the log line shows them: integer division, a denominator of 0 counting as 1.
std::uint32_t whole_fps(const OBSOutputSettings& settings);

// The names of "GetOutputList"; fails when the answer has no "responseData" or no "outputs" array.
std::vector<std::string> output_names(const OutputList& list);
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
      field("divede_total_frames", &T::divede_total_frames), field("divede_dropped_frames", &T::divede_dropped_frames),
      field("output_active", &T::output_active), field("output_reconnecting", &T::output_reconnecting));
};

template <>
struct core::json::Record<obs::OBSOutputSettings> {
  using T = obs::OBSOutputSettings;
  static constexpr std::string_view name = "OBSOutputSettings";
  static constexpr auto fields =
      std::make_tuple(field("video_width", &T::video_width), field("video_height", &T::video_height),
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

// ---- the answers' members, as OBS names them ---------------------------------------------------

template <>
struct core::json::Record<obs::InputEntry> {
  static constexpr std::string_view name = "InputEntry";
  static constexpr auto fields = std::make_tuple(field("inputName", &obs::InputEntry::inputName));
};
template <>
struct core::json::Record<obs::InputList> {
  static constexpr std::string_view name = "InputList";
  static constexpr auto fields = std::make_tuple(withDefault("inputs", &obs::InputList::inputs));
};
template <>
struct core::json::Record<obs::InputMute> {
  static constexpr std::string_view name = "InputMute";
  static constexpr auto fields = std::make_tuple(withDefault("inputMuted", &obs::InputMute::inputMuted));
};
template <>
struct core::json::Record<obs::InputVolume> {
  static constexpr std::string_view name = "InputVolume";
  static constexpr auto fields = std::make_tuple(field("inputVolumeDb", &obs::InputVolume::inputVolumeDb));
};

template <>
struct core::json::Record<obs::FilterEntry> {
  using T = obs::FilterEntry;
  static constexpr std::string_view name = "FilterEntry";
  static constexpr auto fields =
      std::make_tuple(field("filterName", &T::filterName), field("filterKind", &T::filterKind),
                      field("filterIndex", &T::filterIndex), field("filterEnabled", &T::filterEnabled));
};
template <>
struct core::json::Record<obs::FilterList> {
  static constexpr std::string_view name = "FilterList";
  static constexpr auto fields = std::make_tuple(withDefault("filters", &obs::FilterList::filters));
};

template <>
struct core::json::Record<obs::OutputStatus> {
  using T = obs::OutputStatus;
  static constexpr std::string_view name = "OutputStatus";
  static constexpr auto fields =
      std::make_tuple(withDefault("outputActive", &T::outputActive), withDefault("outputTimecode", &T::outputTimecode),
                      withDefault("outputBytes", &T::outputBytes), withDefault("outputDuration", &T::outputDuration),
                      withDefault("outputTotalFrames", &T::outputTotalFrames),
                      withDefault("outputSkippedFrames", &T::outputSkippedFrames),
                      withDefault("outputReconnecting", &T::outputReconnecting));
};

template <>
struct core::json::Record<obs::VideoSettings> {
  using T = obs::VideoSettings;
  static constexpr std::string_view name = "VideoSettings";
  static constexpr auto fields =
      std::make_tuple(withDefault("outputWidth", &T::outputWidth), withDefault("outputHeight", &T::outputHeight),
                      withDefault("fpsNumerator", &T::fpsNumerator), withDefault("fpsDenominator", &T::fpsDenominator),
                      withDefault("baseWidth", &T::baseWidth), withDefault("baseHeight", &T::baseHeight));
};

template <>
struct core::json::Record<obs::OutputEntry> {
  static constexpr std::string_view name = "OutputEntry";
  static constexpr auto fields = std::make_tuple(field("outputName", &obs::OutputEntry::outputName));
};
template <>
struct core::json::Record<obs::OutputList> {
  static constexpr std::string_view name = "OutputList";
  static constexpr auto fields = std::make_tuple(field("outputs", &obs::OutputList::outputs));
};

template <>
struct core::json::Record<obs::SavedReplay> {
  static constexpr std::string_view name = "SavedReplay";
  static constexpr auto fields = std::make_tuple(withDefault("savedReplayPath", &obs::SavedReplay::savedReplayPath));
};
