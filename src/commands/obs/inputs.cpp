/*
 * Reads and changes OBS inputs through coroutines that each run one request. Each first checks the
 * connection through the shared state, then awaits the request, and any failure ends the call
 * early with that step's error passed on. Getters decode the answer's data with a read helper,
 * while setters hand back the value they sent instead of reading it back from OBS.
 */
#include "commands/obs/inputs.h"

#include "commands/obs/connection.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

// Builds the request body that names the target input, so "Mic" gives {"inputName": "Mic"}.
// Setters add their own field to this object before sending it.
Json named(const std::string& input_name) { return Json{{"inputName", input_name}}; }

}  // namespace

QCoro::Task<core::Result<std::vector<std::string>>> get_inputs(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await send_obs_request_with_response("GetInputList");
  if (!answer) co_return core::fail(answer.error());
  auto names = read_input_names(data_or_answer(answer->data));
  log()->info("Got {} inputs from OBS", names.size());
  co_return names;
}

// The name is taken by value so that the coroutine frame owns it across the await. The state is
// held by reference and must outlive the task.
QCoro::Task<core::Result<bool>> get_input_mute(std::string input_name, SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await send_obs_request_with_response("GetInputMute", named(input_name));
  if (!answer) co_return core::fail(answer.error());
  const bool muted = read_input_mute(data_or_answer(answer->data));
  log()->info("{} mute status: {}", input_name, muted);
  co_return muted;
}

QCoro::Task<core::Result<bool>> set_input_mute(std::string input_name, bool muted, SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  Json data = named(input_name);
  data["inputMuted"] = muted;
  if (auto sent = co_await send_obs_request("SetInputMute", std::move(data)); !sent) co_return core::fail(sent.error());
  log()->info("Set {} mute to {}", input_name, muted);
  co_return muted;
}

// A successful result is true whichever way the mute flipped. It means the request went through,
// so call get_input_mute to learn the new state.
QCoro::Task<core::Result<bool>> toggle_mute(std::string input_name, SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  if (auto sent = co_await send_obs_request("ToggleInputMute", named(input_name)); !sent)
    co_return core::fail(sent.error());
  co_return true;
}

QCoro::Task<core::Result<OBSInputVolume>> get_input_volume(std::string input_name, SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await send_obs_request_with_response("GetInputVolume", named(input_name));
  if (!answer) co_return core::fail(answer.error());
  auto volume = read_input_volume(data_or_answer(answer->data));
  // Decoding the volume can fail even after OBS has answered, so this second check must come
  // before the value is dereferenced.
  if (!volume) co_return core::fail(volume.error());
  log()->info("Got {} volume: {}% ({}dB)", input_name, unsigned{volume->volume}, volume->volume_db);
  co_return *volume;
}

QCoro::Task<core::Result<std::uint8_t>> set_input_volume(std::string input_name, std::uint8_t volume,
                                                         SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  // The request carries decibels, so the percentage is converted first. The caller still gets back
  // the percentage it passed in.
  const double db = percent_to_db(volume);
  Json data = named(input_name);
  data["inputVolumeDb"] = db;
  if (auto sent = co_await send_obs_request("SetInputVolume", std::move(data)); !sent)
    co_return core::fail(sent.error());
  log()->info("Set {} volume to {}% ({}dB)", input_name, unsigned{volume}, db);
  co_return volume;
}

QCoro::Task<core::Result<double>> set_input_volume_db(std::string input_name, double volume_db,
                                                      SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  // The clamped level is what gets sent, logged and returned, so the result can differ from the
  // requested volume_db.
  const double db = clamp_db(volume_db);
  Json data = named(input_name);
  data["inputVolumeDb"] = db;
  if (auto sent = co_await send_obs_request("SetInputVolume", std::move(data)); !sent)
    co_return core::fail(sent.error());
  log()->info("Set {} volume to {}dB", input_name, db);
  co_return db;
}

}  // namespace obs
