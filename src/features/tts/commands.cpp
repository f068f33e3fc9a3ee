/*
 * Hands each page command to the function of the same name in tts, run on a worker thread, and
 * gives the page a task that ends with its result. Arguments travel inside the lambda passed to
 * onWorker, while the state is only referenced and so must outlive every task.
 */
#include "features/tts/commands.h"

#include <utility>

#include "features/tts/queue.h"
#include "features/tts/speech.h"
#include "core/off_thread.h"

namespace tts::command {
namespace {

// The commands below are plain functions that return this coroutine's task, so their own
// parameters are gone once they return. That is why each lambda owns its arguments by move;
// capturing them by reference would leave the worker reading dead objects.
template <class Fn>
auto onWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&>> {
  auto task = core::offThread(std::move(fn));
  co_return co_await std::move(task);
}

}  // namespace

QCoro::Task<core::Result<TTSStats>> tts_enqueue_redemption(TTSRedemption redemption, State& state) {
  // The lambda is mutable because it moves its captured message on, so it can run only once with
  // that value.
  return onWorker([redemption = std::move(redemption), &state]() mutable {
    return tts::tts_enqueue_redemption(std::move(redemption), state);
  });
}

QCoro::Task<core::Result<std::optional<TTSRedemption>>> tts_process_next(State& state) {
  return onWorker([&state] { return tts::tts_process_next(state); });
}

QCoro::Task<bool> tts_remove_from_queue(std::string id, State& state) {
  return onWorker([id = std::move(id), &state] { return tts::tts_remove_from_queue(id, state); });
}

QCoro::Task<> tts_clear_queue(State& state) {
  return onWorker([&state] { tts::tts_clear_queue(state); });
}

QCoro::Task<core::Result<>> tts_speak(std::string text, State& state) {
  return onWorker([text = std::move(text), &state]() mutable { return tts::tts_speak(std::move(text), state); });
}

QCoro::Task<TTSSettings> tts_get_settings(State& state) {
  return onWorker([&state] { return tts::tts_get_settings(state); });
}

QCoro::Task<core::Result<>> tts_save_settings(TTSSettings settings, State& state) {
  return onWorker([settings = std::move(settings), &state]() mutable {
    return tts::tts_save_settings(std::move(settings), state);
  });
}

QCoro::Task<TTSStats> tts_get_stats(State& state) {
  return onWorker([&state] { return tts::tts_get_stats(state); });
}

QCoro::Task<> tts_reset_stats(State& state) {
  return onWorker([&state] { tts::tts_reset_stats(state); });
}

QCoro::Task<std::vector<TTSHistoryEntry>> tts_get_history(State& state) {
  return onWorker([&state] { return tts::tts_get_history(state); });
}

}  // namespace tts::command
