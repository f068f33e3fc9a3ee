/*
 * Turns OBS's JSON answers into the values the page receives. An answer first passes the status
 * check, then its payload is read as a declared record, and a small converter maps that record to
 * the page's type. Converters on records are separate from the readers on JSON, so both a typed
 * and an untyped answer end in the same mapping. The readers here use the default status check,
 * which ignores a refusal; callers that care about one test it through check_status.
 */
#include "peers/obs/readings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/logging.h"

namespace obs {

// The pointer refers into the given object, so it is valid only while that object lives and is not
// changed.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// ---- volume --------------------------------------------------------------------------------

std::uint8_t db_to_percent(double db) {
  // NaN is caught here because it fails every comparison below and cannot be converted to an
  // integer.
  if (std::isnan(db) || db <= -100.0) return 0;
  if (db >= 0.0) return 100;
  // A level of -6 dB gives 50.1, thus 50 %; -41 dB gives 0.89, thus 0 %, although it is above the
  // floor.
  const double percent = std::clamp(100.0 * std::pow(10.0, db / 20.0), 0.0, 255.0);
  return static_cast<std::uint8_t>(std::trunc(percent));
}

double percent_to_db(std::uint8_t percent) {
  if (percent == 100) return 0.0;
  if (percent == 0) return -100.0;
  // 50 % gives about -6.02 dB. Values over 100 are not capped: 200 % gives about +6.02 dB.
  return 20.0 * std::log10(static_cast<double>(percent) / 100.0);
}

double clamp_db(double db) { return std::min(std::max(db, -100.0), 26.0); }

// ---- reading answers -------------------------------------------------------------------------

const Json& data_or_answer(const Json& answer) {
  const Json* data = member(answer, "responseData");
  // Both branches refer into the answer, so nothing is copied and the answer must outlive the
  // result.
  return data ? *data : answer;
}

RequestStatus request_status(const Json& answer) {
  RequestStatus out;
  const Json* status = member(answer, "requestStatus");
  if (!status) return out;
  const Json* result = member(*status, "result");
  // Once a "requestStatus" is there, success has to be stated: a missing or non-boolean "result"
  // counts as a refusal, unlike a missing status.
  out.ok = result && result->is_boolean() && result->get<bool>();
  if (const Json* code = member(*status, "code")) out.code = core::json::read<std::int64_t>(*code).value_or(0);
  if (const Json* comment = member(*status, "comment"); comment && comment->is_string())
    out.comment = comment->get<std::string>();
  return out;
}

core::Result<> check_status(const Json& answer, const StatusCheck& check) {
  // Leaves before the status is read, so a refusal is not even logged in this form.
  if (check.form == StatusCheck::Form::Ignored) return {};
  const auto status = request_status(answer);
  if (status.ok) return {};
  // With logAs "Mute", code 600 and comment "No source", the log gets "Mute: 600 - No source", and
  // the coded error text is "OBS error (600): No source".
  if (!check.logAs.empty()) core::log("obs")->error("{}: {} - {}", check.logAs, status.code, status.comment);
  auto text = check.form == StatusCheck::Form::Coded ? fmt::format("OBS error ({}): {}", status.code, status.comment)
                                                     : fmt::format("{}{}", check.prefix, status.comment);
  return core::fail(core::ErrorKind::Refused, std::move(text), static_cast<int>(status.code));
}

core::Result<> check_status_with_prefix(const Json& answer, std::string_view prefix) {
  return check_status(answer, refusedWith(prefix));
}

// ---- what the page gets ----------------------------------------------------------------------

std::vector<std::string> input_names(const InputList& list) {
  std::vector<std::string> names;
  for (const auto& input : list.inputs) names.push_back(input.inputName);
  return names;
}

OBSInputVolume input_volume(const InputVolume& answer) {
  return OBSInputVolume{db_to_percent(answer.inputVolumeDb), answer.inputVolumeDb};
}

// The result is dereferenced unchecked, which relies on InputList having no required member and no
// noData text. Adding either would call for the error handling of read_input_volume. The same
// holds for the other readers that dereference directly.
std::vector<std::string> read_input_names(const Json& data) { return input_names(*read_answer<InputList>(data)); }

bool read_input_mute(const Json& data) { return read_answer<InputMute>(data)->inputMuted; }

// The decibel value is a required member, so unlike the mute flag it has no default to fall back
// on, and the error is passed to the caller.
core::Result<OBSInputVolume> read_input_volume(const Json& data) {
  auto answer = read_answer<InputVolume>(data);
  if (!answer) return core::fail(std::move(answer.error()));
  return input_volume(*answer);
}

std::vector<SourceFilter> source_filters(const FilterList& list) {
  std::vector<SourceFilter> filters;
  for (const auto& f : list.filters)
    filters.push_back(
        SourceFilter{f.filterName, f.filterKind, static_cast<std::int32_t>(f.filterIndex), f.filterEnabled});
  return filters;
}

std::vector<SourceFilter> read_filters(const Json& data) { return source_filters(*read_answer<FilterList>(data)); }

// The record answer supplies only its active flag and timecode; bytes, rate, frames, output_active
// and the reconnecting flag describe the stream alone.
DivedeStatus divede_status(const OutputStatus& stream, const OutputStatus& record) {
  DivedeStatus status;
  status.is_streaming = stream.outputActive;
  status.is_recording = record.outputActive;
  status.divede_timecode = stream.outputTimecode;
  status.record_timecode = record.outputTimecode;
  status.divede_bytes = stream.outputBytes;
  // A duration of 0 keeps the rate at 0 and avoids dividing by it. Bits per millisecond equal
  // kilobits per second: 750000 bytes in 1000 ms give 6000, an average over the whole output.
  if (stream.outputDuration > 0) {
    // In 128 bits so that a large byte count cannot wrap before the division.
    const auto kbits = static_cast<unsigned __int128>(status.divede_bytes) * 8 / stream.outputDuration;
    status.divede_kbits_per_sec = static_cast<std::uint32_t>(kbits);
  }
  status.divede_total_frames = static_cast<std::uint32_t>(stream.outputTotalFrames);
  status.divede_dropped_frames = static_cast<std::uint32_t>(stream.outputSkippedFrames);
  status.output_active = status.is_streaming;
  status.output_reconnecting = stream.outputReconnecting;
  return status;
}

DivedeStatus read_divede_status(const Json& stream, const Json& record) {
  return divede_status(*read_answer<OutputStatus>(stream), *read_answer<OutputStatus>(record));
}

OBSOutputSettings output_settings(const VideoSettings& answer) {
  // The low 32 bits of what OBS sent.
  auto low32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  // The values are assigned by position, so their order must follow the members of
  // OBSOutputSettings.
  return OBSOutputSettings{low32(answer.outputWidth),    low32(answer.outputHeight), low32(answer.fpsNumerator),
                           low32(answer.fpsDenominator), low32(answer.baseWidth),    low32(answer.baseHeight)};
}

OBSOutputSettings read_output_settings(const Json& data) { return output_settings(*read_answer<VideoSettings>(data)); }

std::uint32_t whole_fps(const OBSOutputSettings& settings) {
  // 60000/1001 shows as 59, since the fraction is dropped.
  return settings.fps_numerator / (settings.fps_denominator == 0 ? 1 : settings.fps_denominator);
}

std::vector<std::string> output_names(const OutputList& list) {
  std::vector<std::string> names;
  for (const auto& output : list.outputs) names.push_back(output.outputName);
  return names;
}

// Here a missing payload and a missing list are told apart by OutputList's two error texts.
core::Result<std::vector<std::string>> read_outputs(const Json& answer) {
  auto list = read_answer<OutputList>(answer);
  if (!list) return core::fail(std::move(list.error()));
  return output_names(*list);
}

bool read_output_active(const Json& data) { return read_answer<OutputStatus>(data)->outputActive; }

// Empty when the answer has no path, so the caller can tell that from a saved file.
std::optional<std::string> read_saved_replay_path(const Json& data) {
  return read_answer<SavedReplay>(data)->savedReplayPath;
}

}  // namespace obs

core::json::Json core::json::Codec<obs::OBSInputVolume>::write(const obs::OBSInputVolume& v) {
  Json out = Json::object();
  out["volume"] = v.volume;
  // JSON has no infinity or NaN, hence the null.
  out["volume_db"] = std::isfinite(v.volume_db) ? Json(v.volume_db) : Json(nullptr);
  return out;
}
