#pragma once
// The page's text-to-speech commands. Each runs its blocking step (a speech, a file, a holder that
// a file write or another thread may hold) on a worker thread, so the event loop never waits.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "features/tts/records.h"
#include "features/tts/state.h"
#include "core/result.h"

namespace tts::command {

QCoro::Task<core::Result<TTSStats>> tts_enqueue_redemption(TTSRedemption redemption, State& state);
QCoro::Task<core::Result<std::optional<TTSRedemption>>> tts_process_next(State& state);
QCoro::Task<bool> tts_remove_from_queue(std::string id, State& state);
QCoro::Task<> tts_clear_queue(State& state);
QCoro::Task<core::Result<>> tts_speak(std::string text, State& state);
QCoro::Task<TTSSettings> tts_get_settings(State& state);
QCoro::Task<core::Result<>> tts_save_settings(TTSSettings settings, State& state);
QCoro::Task<TTSStats> tts_get_stats(State& state);
QCoro::Task<> tts_reset_stats(State& state);
QCoro::Task<std::vector<TTSHistoryEntry>> tts_get_history(State& state);

}  // namespace tts::command
