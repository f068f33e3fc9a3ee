#pragma once
// The life of the speech models: downloading one into the model folder in the background
// (announced by "model-download-started", "-complete" and "-error"), building the dictation model
// into its slot with retries, releasing it, and the audio warm-up after each load.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shell/handle.h"
#include "features/whisper/state.h"
#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace whisper {

struct WhisperStatus {
  bool model_loaded = false;
  std::optional<std::string> model_size;
  bool model_downloading = false;
  float download_progress = 0;
  bool is_recording = false;
  bool is_transcribing = false;
};

// Builds the model of `model_size` from the model folder, fetching what is missing (and, with
// `replaceUnsound`, a weight file that is not whole); puts it into no slot. Errors read "Failed to
// load model: {}". `abort` stops a running transfer. The caller keeps the record until it ends.
QCoro::Task<core::Result<WhisperModelWrapper>> load_whisper_model_internal(
    State& state, std::string model_size, std::shared_ptr<core::http::Abort> abort = {}, bool replaceUnsound = false);

// Removes the model's folder unless its weight file is sound (a partial download's remains, or a
// weight file that is not whole).
QCoro::Task<> cleanup_partial_download(std::string model_size);

// Opens and closes the default input once, then plays a near-silent tick: the first dictation
// then starts without the audio layer's cold start. Runs on a thread of its own; only logs.
void warmup_audio_subsystem();

// Commands. A download runs on as a detached task that holds the record until it ends.
QCoro::Task<core::Result<>> download_model(State& state, std::string modelSize, app::Handle& handle);
QCoro::Task<std::optional<std::string>> get_download_status(State& state);
QCoro::Task<core::Result<>> load_whisper_model(State& state, std::string modelSize);
QCoro::Task<> unload_whisper_model(State& state);
QCoro::Task<> set_whisper_app_handle(State& state, app::Handle& handle);
QCoro::Task<WhisperStatus> get_whisper_status(State& state);

}  // namespace whisper

template <>
struct core::json::Record<whisper::WhisperStatus> {
  using S = whisper::WhisperStatus;
  static constexpr std::string_view name = "WhisperStatus";
  static constexpr auto fields = std::make_tuple(
      field("model_loaded", &S::model_loaded), field("model_size", &S::model_size),
      field("model_downloading", &S::model_downloading), field("download_progress", &S::download_progress),
      field("is_recording", &S::is_recording), field("is_transcribing", &S::is_transcribing));
};
