/*
 * Serves the output commands in two ways. The toggles go through one shared sender that does not
 * wait for OBS to act, while the queries await typed answers and reduce them to the values the
 * commands return. The first error ends a command and is passed on unchanged.
 */
#include "features/obs/outputs.h"

#include "peers/obs/call.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

// The result true means sent, not that the output is now running; a toggle has no way to tell its
// caller the new state.
QCoro::Task<core::Result<bool>> sendToggle(const char* request_type, SharedState& state) {
  auto sending = send(state, request_type);
  if (auto sent = co_await std::move(sending); !sent) co_return core::fail(std::move(sent.error()));
  co_return true;
}

// The names as a bracketed list of quoted texts: ["a", "b"].
std::string debugList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator precedes every name but the first, so an empty list gives [] and no trailing
    // comma appears. Dumping each name as JSON adds the quotes and escapes any quotes inside it.
    if (i) out += ", ";
    out += core::json::dump(Json(names[i]));
  }
  return out + "]";
}

}  // namespace

QCoro::Task<core::Result<bool>> toggle_divede(SharedState& state) {
  auto pendingSendToggle = sendToggle("ToggleStream", state);
  co_return co_await std::move(pendingSendToggle);
}

QCoro::Task<core::Result<bool>> toggle_recording(SharedState& state) {
  auto pendingSendToggle2 = sendToggle("ToggleRecord", state);
  co_return co_await std::move(pendingSendToggle2);
}

QCoro::Task<core::Result<DivedeStatus>> get_divede_status(SharedState& state) {
  auto streamRequest = call<OutputStatus>(state, "GetStreamStatus");
  auto stream = co_await std::move(streamRequest);
  if (!stream) co_return core::fail(std::move(stream.error()));
  // Asked only after the stream answer has arrived, so the two states are read one after the
  // other, not at one instant. If either request fails, no partial status is returned.
  auto recordRequest = call<OutputStatus>(*state.session, "GetRecordStatus");
  auto record = co_await std::move(recordRequest);
  if (!record) co_return core::fail(std::move(record.error()));
  auto status = divede_status(*stream, *record);
  log()->info("Divede status: streaming={}, recording={}", status.is_streaming, status.is_recording);
  co_return status;
}

QCoro::Task<core::Result<std::vector<std::string>>> get_outputs(SharedState& state) {
  auto request = call<OutputList>(*state.session, "GetOutputList");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  auto names = output_names(*answer);
  log()->info("OBS outputs: {}", debugList(names));
  co_return names;
}

QCoro::Task<core::Result<OBSOutputSettings>> get_output_settings(SharedState& state) {
  auto request = call<VideoSettings>(state, "GetVideoSettings");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  auto settings = output_settings(*answer);
  log()->info("Output settings: {}x{} @ {} fps", settings.video_width, settings.video_height, whole_fps(settings));
  co_return settings;
}

}  // namespace obs
