#pragma once
// The whisper module's state record: the capture flags of dictation and live subtitles, the two
// model slots, the dictation audio buffer and its rate, the handle for events from code without
// one, the dictation shortcut, the running download, and the turns of the dictation keys and of
// the voice-commands file. Nothing in it is saved. The application holds it shared, and every
// capture thread and detached task of the module holds it too while it runs, so none outlives it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "shell/handle.h"
#include "peers/model_hub/state.h"
#include "peers/obs/slot.h"
#include "features/overlay_server/subtitle_state.h"
#include "features/ptt/hotkey.h"
#include "core/async.h"
#include "core/guarded.h"
#include "core/result.h"

namespace speech {
class Model;
}

namespace whisper {

// One loaded model and the id it was built from, exactly as the caller gave it. The model is
// shared read-only; the last holder to let go releases it.
struct WhisperModelWrapper {
  std::string model_size;
  std::shared_ptr<const speech::Model> model;
};

using ModelSlot = core::AsyncGuarded<std::optional<WhisperModelWrapper>>;

// The runtime's transcription: the text of each segment in time order. Replaced by tests.
using Transcriber = std::function<core::Result<std::vector<std::string>>(
    const std::shared_ptr<const speech::Model>& model, std::span<const float> mono, std::uint32_t rate)>;

struct State : std::enable_shared_from_this<State> {
  // Dictation capture running, live subtitles running, a dictation being transcribed, subtitles
  // paused for a dictation, a dictation session open. False is idle.
  std::atomic<bool> IS_RECORDING{false};
  std::atomic<bool> IS_SUBTITLE_MODE{false};
  std::atomic<bool> IS_DICTATION_PROCESSING{false};
  std::atomic<bool> SUBTITLE_PAUSED_FOR_DICTATION{false};
  std::atomic<bool> DICTATION_SESSION_ACTIVE{false};

  // The dictation model and the subtitle model; emptying a slot releases the model.
  ModelSlot WHISPER_MODEL;
  ModelSlot SUBTITLE_MODEL;
  // Captured dictation samples, mono 32-bit float, and their rate in hertz (16000 until a capture
  // stores its device's).
  core::AsyncGuarded<std::vector<float>> AUDIO_BUFFER;
  core::AsyncGuarded<std::uint32_t> SAMPLE_RATE{std::uint32_t{16000}};
  // The application handle for speech events from code that has none of its own.
  core::AsyncGuarded<std::optional<app::Handle>> WHISPER_APP_HANDLE;
  // The registered dictation shortcut.
  core::Guarded<std::optional<ptt::Shortcut>> DICTATION_SHORTCUT;
  // The id of the model being downloaded.
  core::AsyncGuarded<std::optional<std::string>> DOWNLOADING_MODEL;
  // The newest run of the subtitle loop; older runs end when they see it has moved on.
  std::atomic<std::uint64_t> SUBTITLE_GENERATION{0};
  // Where the subtitle loop puts its captions for the overlay: the overlay server's record, given
  // when the program's state is put together.
  overlay_server::SharedSubtitles captions;
  // The OBS connection voice commands act on: the application's, given the same way. Main thread
  // only.
  std::shared_ptr<obs::Session> obs = std::make_shared<obs::Session>();

  // The one queue of dictation key presses and releases: each runs after the one before.
  core::AsyncMutex keyTurns;
  // Voice-command saves land in the order they were asked for, and a listing never overtakes one.
  core::AsyncMutex voiceCommandTurns;
  // The transcription every model use goes through; empty for the runtime's own.
  core::Guarded<Transcriber> transcriber;
  // The tone that confirms a voice command that ran; empty for the short beep.
  core::Guarded<std::function<void()>> confirmationTone;
  // The model hub's sizes of the weight files being fetched for this module's downloads.
  model_hub::State model_hub;
};

// Exit clean-up: clears the five flags, gives running captures 100 ms to notice, then releases
// both models and the audio buffer.
QCoro::Task<> cleanup_gpu_resources(State& state);

}  // namespace whisper
