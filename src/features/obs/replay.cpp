/*
 * Runs the replay buffer commands as awaited requests whose refusal by OBS becomes an error with a
 * prefix naming the failed action. Saving is the long path: it notes the last known replay path,
 * asks for the save and, if the answer carries no path, polls until a different one shows up. The
 * polling limits come from the shared state.
 */
#include "features/obs/replay.h"

#include <optional>
#include <string>

#include "peers/obs/call.h"
#include "core/async.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

// The path of the last finished save, when OBS has one to report.
QCoro::Task<core::Result<std::optional<std::string>>> lastReplayPath(Session& session) {
  // The refusal check is what makes a refusal recognisable as ErrorKind::Refused below. Its prefix
  // is empty because that error's text is dropped.
  auto request = call<SavedReplay>(session, "GetLastReplayBufferReplay", std::nullopt, refusedWith(""));
  auto answer = co_await std::move(request);
  if (answer) co_return std::move(answer->savedReplayPath);
  // A refusal is read as "no replay yet" and becomes an empty optional. Other errors are passed
  // on, which lets the polling loop tell waiting from failure.
  if (answer.error().kind == core::ErrorKind::Refused) co_return std::optional<std::string>();
  co_return core::fail(std::move(answer.error()));
}

}  // namespace

QCoro::Task<core::Result<bool>> start_replay_buffer(SharedState& state) {
  auto request = call(state, "StartReplayBuffer", std::nullopt, refusedWith("Failed to start replay buffer: "));
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  log()->info("Replay buffer started");
  co_return true;
}

QCoro::Task<core::Result<bool>> stop_replay_buffer(SharedState& state) {
  auto request = call(state, "StopReplayBuffer", std::nullopt, refusedWith("Failed to stop replay buffer: "));
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  log()->info("Replay buffer stopped");
  co_return true;
}

// The new state comes from the toggle's own answer, so no second status request is needed.
QCoro::Task<core::Result<bool>> toggle_replay_buffer(SharedState& state) {
  auto request =
      call<OutputStatus>(state, "ToggleReplayBuffer", std::nullopt, refusedWith("Failed to toggle replay buffer: "));
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  log()->info("Replay buffer toggled, now: {}", answer->outputActive ? "active" : "inactive");
  co_return answer->outputActive;
}

QCoro::Task<core::Result<ReplayBufferStatus>> get_replay_buffer_status(SharedState& state) {
  auto request = call<OutputStatus>(state, "GetReplayBufferStatus");
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  log()->info("Replay buffer active: {}", answer->outputActive);
  co_return ReplayBufferStatus{answer->outputActive};
}

QCoro::Task<core::Result<OBSReplaySaveResult>> save_replay_buffer(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(std::move(ok.error()));
  // Before the save, so that a path left by an earlier save is not taken for this one's.
  auto pendingBefore = lastReplayPath(*state.session);
  auto before = co_await std::move(pendingBefore);
  // A failed lookup does not stop the save; it counts as having no earlier path.
  const std::optional<std::string> previous = before ? *before : std::nullopt;

  auto saving = call<SavedReplay>(*state.session, "SaveReplayBuffer", std::nullopt,
                                  refusedWith("Failed to save replay buffer: "));
  auto answer = co_await std::move(saving);
  if (!answer) co_return core::fail(std::move(answer.error()));

  OBSReplaySaveResult result;
  result.saved_path = std::move(answer->savedReplayPath);
  // Copied once, so a change to the settings during the loop does not affect a save already under
  // way.
  const auto polling = state.with([](const State& obs) { return obs.replay_polling; });
  // Skipped entirely when the answer already held a path. The pause comes before each question, so
  // the pauses add up to at most attempts times interval.
  for (int attempt = 0; !result.saved_path && attempt < polling.attempts; ++attempt) {
    auto pendingSleep = core::sleep(polling.interval);
    co_await std::move(pendingSleep);
    auto pendingLatest = lastReplayPath(*state.session);
    auto latest = co_await std::move(pendingLatest);
    if (!latest) break;  // the connection is gone: more asking would only wait out time-outs
    // With "a.mkv" as the previous path, another "a.mkv" keeps the loop going and "b.mkv" ends it.
    // With no previous path, the first one that is not empty is taken.
    if (*latest && !(*latest)->empty() && *latest != previous) result.saved_path = std::move(*latest);
  }

  if (result.saved_path) log()->info("Replay buffer saved to: {}", *result.saved_path);
  else log()->info("Replay buffer saved (path not returned by OBS)");
  // A missing path is still a success, since OBS had accepted the save by then.
  co_return result;
}

}  // namespace obs
