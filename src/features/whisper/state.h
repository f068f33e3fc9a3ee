#pragma once
// Process-wide state of dictation and live subtitles: the capture flags, the two model slots, the
// dictation audio buffer and its rate, the handle for events from code without one, the dictation
// shortcut and the running download.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "peers/handle.h"
#include "features/ptt/hotkey.h"
#include "core/async.h"
#include "core/guarded.h"

namespace speech {
class Model;
}

namespace whisper {

// Dictation capture running, live subtitles running, a dictation being transcribed, subtitles
// paused for a dictation, a dictation session open. False is idle.
extern std::atomic<bool> IS_RECORDING;
extern std::atomic<bool> IS_SUBTITLE_MODE;
extern std::atomic<bool> IS_DICTATION_PROCESSING;
extern std::atomic<bool> SUBTITLE_PAUSED_FOR_DICTATION;
extern std::atomic<bool> DICTATION_SESSION_ACTIVE;

// One loaded model and the id it was built from, exactly as the caller gave it. The model is
// shared read-only; the last holder to let go releases it.
struct WhisperModelWrapper {
  std::string model_size;
  std::shared_ptr<const speech::Model> model;
};

using ModelSlot = core::AsyncGuarded<std::optional<WhisperModelWrapper>>;
// The dictation model and the subtitle model; emptying a slot releases the model.
ModelSlot& WHISPER_MODEL();
ModelSlot& SUBTITLE_MODEL();
// Captured dictation samples, mono 32-bit float, and their rate in hertz (16000 until a capture
// stores its device's).
core::AsyncGuarded<std::vector<float>>& AUDIO_BUFFER();
core::AsyncGuarded<std::uint32_t>& SAMPLE_RATE();
// The application handle for speech events from code that has none of its own.
core::AsyncGuarded<std::optional<commands::Handle>>& WHISPER_APP_HANDLE();
// The registered dictation shortcut.
core::Guarded<std::optional<ptt::Shortcut>>& DICTATION_SHORTCUT();
// The id of the model being downloaded.
core::AsyncGuarded<std::optional<std::string>>& DOWNLOADING_MODEL();

// Exit clean-up: clears the five flags, gives running captures 100 ms to notice, then releases
// both models and the audio buffer.
QCoro::Task<> cleanup_gpu_resources();

}  // namespace whisper
