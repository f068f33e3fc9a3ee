/*
 * Toggles streaming and recording in OBS and reads their status, the output list and the video
 * settings. Both toggles share one helper, which checks the connection and sends a request without
 * a body. The queries await their answers, turn them into typed values with read helpers and log
 * the result, and the first error ends the call.
 */
#include "commands/obs/outputs.h"

#include "commands/obs/connection.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

// True means only that the toggle was sent, not that the output is now running; get_divede_status
// reports that.
QCoro::Task<core::Result<bool>> sendToggle(const char* request_type, SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  if (auto sent = co_await send_obs_request(request_type); !sent) co_return core::fail(sent.error());
  co_return true;
}

// The names as a bracketed list of quoted texts: ["a", "b"].
std::string debugList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator goes before every name but the first, so an empty list gives [] and no comma
    // trails.
    if (i) out += ", ";
    out += core::json::dump(Json(names[i]));
  }
  return out + "]";
}

}  // namespace

QCoro::Task<core::Result<bool>> toggle_divede(SharedState& state) {
  co_return co_await sendToggle("ToggleStream", state);
}

QCoro::Task<core::Result<bool>> toggle_recording(SharedState& state) {
  co_return co_await sendToggle("ToggleRecord", state);
}

QCoro::Task<core::Result<DivedeStatus>> get_divede_status(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto stream = co_await send_obs_request_with_response("GetStreamStatus");
  if (!stream) co_return core::fail(stream.error());
  // The second request starts only once the first has been answered, so the two states are read at
  // slightly different moments. If either request fails, no partial status is returned.
  auto record = co_await send_obs_request_with_response("GetRecordStatus");
  if (!record) co_return core::fail(record.error());
  auto status = read_divede_status(data_or_answer(stream->data), data_or_answer(record->data));
  log()->info("Divede status: streaming={}, recording={}", status.is_streaming, status.is_recording);
  co_return status;
}

QCoro::Task<core::Result<std::vector<std::string>>> get_outputs() {
  auto answer = co_await send_obs_request_with_response("GetOutputList");
  if (!answer) co_return core::fail(answer.error());
  auto names = read_outputs(answer->data);
  if (!names) co_return core::fail(names.error());
  log()->info("OBS outputs: {}", debugList(*names));
  // Moving empties the vector held in the result, so the log line above has to run first.
  co_return std::move(*names);
}

QCoro::Task<core::Result<OBSOutputSettings>> get_output_settings(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await send_obs_request_with_response("GetVideoSettings");
  if (!answer) co_return core::fail(answer.error());
  auto settings = read_output_settings(data_or_answer(answer->data));
  log()->info("Output settings: {}x{} @ {} fps", settings.video_width, settings.video_height, whole_fps(settings));
  co_return settings;
}

}  // namespace obs
