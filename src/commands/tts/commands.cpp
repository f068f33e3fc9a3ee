/*
 * Runs the text-to-speech operations off the calling thread and brings their results back through
 * tasks. A wrapper packs its arguments into a callable, and onWorker hands that to core::offThread
 * and awaits the outcome.
 */
#include "commands/tts/commands.h"

#include <utility>

#include "commands/tts/queue.h"
#include "commands/tts/speech.h"
#include "core/off_thread.h"

namespace tts::command {
namespace {

// The task's type follows what the callable returns: bool for a removal, nothing for clearing the
// queue.
template <class Fn>
auto onWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&>> {
  auto task = core::offThread(std::move(fn));
  co_return co_await std::move(task);
}

}  // namespace

QCoro::Task<core::Result<TTSStats>> tts_enqueue_redemption(TTSRedemption redemption) {
  // The lambda is mutable so that the captured redemption can be moved on; it therefore suits a
  // single run.
  return onWorker([redemption = std::move(redemption)]() mutable { return tts::tts_enqueue_redemption(std::move(redemption)); });
}

QCoro::Task<core::Result<std::optional<TTSRedemption>>> tts_process_next() {
  return onWorker([] { return tts::tts_process_next(); });
}

QCoro::Task<bool> tts_remove_from_queue(std::string id) {
  // The id is captured by value because this function's own parameter is gone before the worker
  // may run.
  return onWorker([id = std::move(id)] { return tts::tts_remove_from_queue(id); });
}

QCoro::Task<> tts_clear_queue() {
  return onWorker([] { tts::tts_clear_queue(); });
}

QCoro::Task<core::Result<>> tts_speak(std::string text) {
  return onWorker([text = std::move(text)]() mutable { return tts::tts_speak(std::move(text)); });
}

QCoro::Task<TTSSettings> tts_get_settings() {
  return onWorker([] { return tts::tts_get_settings(); });
}

QCoro::Task<core::Result<>> tts_save_settings(TTSSettings settings) {
  return onWorker([settings = std::move(settings)]() mutable { return tts::tts_save_settings(std::move(settings)); });
}

QCoro::Task<TTSStats> tts_get_stats() {
  return onWorker([] { return tts::tts_get_stats(); });
}

QCoro::Task<> tts_reset_stats() {
  return onWorker([] { tts::tts_reset_stats(); });
}

QCoro::Task<std::vector<TTSHistoryEntry>> tts_get_history() {
  return onWorker([] { return tts::tts_get_history(); });
}

}  // namespace tts::command
