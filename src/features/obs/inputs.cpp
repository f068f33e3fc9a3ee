/*
 * Carries out the input commands in two styles. The readers use call, await a typed answer and
 * return what it holds. The setters and the mute toggle use send, so their success says nothing
 * about what OBS did with the request, and a setter returns the value it was given or sent, not
 * one read back. Errors from either style are passed on unchanged.
 */
#include "features/obs/inputs.h"

#include "peers/obs/call.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

Json named(const std::string& input_name) { return Json{{"inputName", input_name}}; }

// SetInputVolume with the level in decibels, without waiting for OBS.
QCoro::Task<core::Result<>> sendVolume(SharedState& state, const std::string& input_name, double db) {
  // The parameter input_name is a reference held across the await, so the string must outlive this
  // task. Both callers meet that by keeping the name in their own coroutine frame and awaiting the
  // task before they return.
  Json data = named(input_name);
  data["inputVolumeDb"] = db;
  auto sending = send(state, "SetInputVolume", std::move(data));
  co_return co_await std::move(sending);
}

}  // namespace

QCoro::Task<core::Result<std::vector<std::string>>> get_inputs(SharedState& state) {
  auto request = call<InputList>(state, "GetInputList");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  auto names = input_names(*answer);
  log()->info("Got {} inputs from OBS", names.size());
  co_return names;
}

QCoro::Task<core::Result<bool>> get_input_mute(std::string input_name, SharedState& state) {
  auto request = call<InputMute>(state, "GetInputMute", named(input_name));
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  log()->info("{} mute status: {}", input_name, answer->inputMuted);
  co_return answer->inputMuted;
}

QCoro::Task<core::Result<bool>> set_input_mute(std::string input_name, bool muted, SharedState& state) {
  Json data = named(input_name);
  data["inputMuted"] = muted;
  auto sending = send(state, "SetInputMute", std::move(data));
  if (auto sent = co_await std::move(sending); !sent) co_return core::fail(std::move(sent.error()));
  log()->info("Set {} mute to {}", input_name, muted);
  co_return muted;
}

// The returned true is not the new mute state, which depends on the state OBS had before;
// get_input_mute reads the actual one.
QCoro::Task<core::Result<bool>> toggle_mute(std::string input_name, SharedState& state) {
  auto sending = send(state, "ToggleInputMute", named(input_name));
  if (auto sent = co_await std::move(sending); !sent) co_return core::fail(std::move(sent.error()));
  co_return true;
}

QCoro::Task<core::Result<OBSInputVolume>> get_input_volume(std::string input_name, SharedState& state) {
  auto request = call<InputVolume>(state, "GetInputVolume", named(input_name));
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  const auto volume = input_volume(*answer);
  log()->info("Got {} volume: {}% ({}dB)", input_name, unsigned{volume.volume}, volume.volume_db);
  co_return volume;
}

QCoro::Task<core::Result<std::uint8_t>> set_input_volume(std::string input_name, std::uint8_t volume,
                                                         SharedState& state) {
  // The request carries decibels only, so the percent is converted first. The caller still gets
  // its own percent back, untouched by the conversion.
  const double db = percent_to_db(volume);
  auto sending = sendVolume(state, input_name, db);
  if (auto sent = co_await std::move(sending); !sent) co_return core::fail(std::move(sent.error()));
  log()->info("Set {} volume to {}% ({}dB)", input_name, unsigned{volume}, db);
  co_return volume;
}

QCoro::Task<core::Result<double>> set_input_volume_db(std::string input_name, double volume_db, SharedState& state) {
  // Clamping comes first so that the request, the log and the return value agree: a volume_db of
  // 40 is sent, logged and returned as 26.
  const double db = clamp_db(volume_db);
  auto sending = sendVolume(state, input_name, db);
  if (auto sent = co_await std::move(sending); !sent) co_return core::fail(std::move(sent.error()));
  log()->info("Set {} volume to {}dB", input_name, db);
  co_return db;
}

}  // namespace obs
