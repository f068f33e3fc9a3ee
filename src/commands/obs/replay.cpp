/*
 * Drives OBS's replay buffer through requests that are awaited one at a time. Each command first
 * calls require_connected() and sends nothing when that fails. Start, stop, toggle and save go
 * through request(), which turns a refusal by OBS into an error with the command's own prefix, and
 * the contents are then read with the helpers from readings. Saving is the long path: it remembers
 * the last known file, sends the save and, if the answer names no path, polls until a different
 * one appears or the attempts run out.
 */
#include "commands/obs/replay.h"

#include <optional>
#include <string>

#include "commands/obs/connection.h"
#include "core/async.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

// Sends a request without data, waits, and applies the answer test with the command's prefix.
QCoro::Task<core::Result<Answer>> request(const char* request_type, const char* failure_prefix) {
  auto answer = co_await send_obs_request_with_response(request_type);
  // An error from the send is passed on unchanged; only a refusal read from the answer carries the
  // prefix.
  if (!answer) co_return core::fail(answer.error());
  if (auto ok = check_status_with_prefix(answer->data, failure_prefix); !ok) co_return core::fail(ok.error());
  co_return std::move(*answer);
}

// The path of the last finished save, when OBS has one to report.
QCoro::Task<core::Result<std::optional<std::string>>> lastReplayPath() {
  auto answer = co_await send_obs_request_with_response("GetLastReplayBufferReplay");
  if (!answer) co_return core::fail(answer.error());
  // A refusal counts as "no path yet" and not as an error. The polling in save_replay_buffer()
  // relies on this: it goes on after an empty optional but stops at an error.
  if (!check_status_with_prefix(answer->data, "")) co_return std::optional<std::string>();
  co_return read_saved_replay_path(data_or_answer(answer->data));
}

}  // namespace

QCoro::Task<core::Result<bool>> start_replay_buffer(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await request("StartReplayBuffer", "Failed to start replay buffer: ");
  if (!answer) co_return core::fail(answer.error());
  log()->info("Replay buffer started");
  co_return true;
}

QCoro::Task<core::Result<bool>> stop_replay_buffer(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await request("StopReplayBuffer", "Failed to stop replay buffer: ");
  if (!answer) co_return core::fail(answer.error());
  log()->info("Replay buffer stopped");
  co_return true;
}

QCoro::Task<core::Result<bool>> toggle_replay_buffer(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await request("ToggleReplayBuffer", "Failed to toggle replay buffer: ");
  if (!answer) co_return core::fail(answer.error());
  // The new state comes from the toggle's own answer, without a second request; if "outputActive"
  // is missing the result is false.
  const bool active = read_output_active(data_or_answer(answer->data));
  log()->info("Replay buffer toggled, now: {}", active ? "active" : "inactive");
  co_return active;
}

QCoro::Task<core::Result<ReplayBufferStatus>> get_replay_buffer_status(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto answer = co_await send_obs_request_with_response("GetReplayBufferStatus");
  if (!answer) co_return core::fail(answer.error());
  // The request status is not tested here, so an answer that carries no boolean "outputActive"
  // reads as inactive.
  const bool active = read_output_active(data_or_answer(answer->data));
  log()->info("Replay buffer active: {}", active);
  co_return ReplayBufferStatus{active};
}

QCoro::Task<core::Result<OBSReplaySaveResult>> save_replay_buffer(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  // Before the save, so that a path left by an earlier save is not taken for this one's.
  auto before = co_await lastReplayPath();
  // A failed lookup is treated as no earlier path and does not stop the save.
  const std::optional<std::string> previous = before ? *before : std::nullopt;

  auto answer = co_await request("SaveReplayBuffer", "Failed to save replay buffer: ");
  if (!answer) co_return core::fail(answer.error());

  OBSReplaySaveResult result;
  // When the answer already names the file, the loop below is never entered.
  result.saved_path = read_saved_replay_path(data_or_answer(answer->data));
  // Copied out once, so the loop does not go back to the shared state between waits, and a change
  // made meanwhile applies to the next save. Six attempts 500 ms apart, for example, add about 3 s
  // plus the time of the requests.
  const auto polling = state.with([](const State& obs) { return obs.replay_polling; });
  for (int attempt = 0; !result.saved_path && attempt < polling.attempts; ++attempt) {
    co_await core::sleep(polling.interval);
    auto latest = co_await lastReplayPath();
    if (!latest) break;  // the connection is gone: more asking would only wait out time-outs
    // A missing or empty path, or the one from before the save, means the new file is not reported
    // yet, so the loop goes on.
    if (*latest && !(*latest)->empty() && *latest != previous) result.saved_path = std::move(*latest);
  }

  if (result.saved_path) log()->info("Replay buffer saved to: {}", *result.saved_path);
  else log()->info("Replay buffer saved (path not returned by OBS)");
  // Running out of attempts is still a success, with saved_path left empty, because OBS has
  // accepted the save.
  co_return result;
}

}  // namespace obs
