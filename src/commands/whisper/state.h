#pragma once
// Process-wide state of dictation and live subtitles: the capture flags, the two model slots and
// the dictation audio buffer.
#include <atomic>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "core/async.h"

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

using ModelSlot = core::AsyncGuarded<std::shared_ptr<speech::Model>>;
// The dictation model and the subtitle model; emptying a slot releases the model.
ModelSlot& WHISPER_MODEL();
ModelSlot& SUBTITLE_MODEL();
// Captured dictation samples, mono 32-bit float.
core::AsyncGuarded<std::vector<float>>& AUDIO_BUFFER();

// Exit clean-up: clears the five flags, gives running captures 100 ms to notice, then releases
// both models and the audio buffer.
QCoro::Task<> cleanup_gpu_resources();

}  // namespace whisper
