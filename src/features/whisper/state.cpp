/*
 * Shuts the speech module down in a fixed order: flags first, then a short wait, then the models
 * and the audio buffer. Each lock is released before the next is taken, so the clean-up never
 * holds two at once.
 */
#include "features/whisper/state.h"

#include "core/logging.h"

namespace whisper {

QCoro::Task<> cleanup_gpu_resources(State& state) {
  auto log = core::log("whisper");
  log->info("[Whisper] 🧹 Cleaning up GPU resources on app shutdown...");
  state.IS_RECORDING = false;
  state.IS_SUBTITLE_MODE = false;
  state.IS_DICTATION_PROCESSING = false;
  state.SUBTITLE_PAUSED_FOR_DICTATION = false;
  state.DICTATION_SESSION_ACTIVE = false;
  auto pendingSleep = core::sleep(std::chrono::milliseconds(100));
  co_await std::move(pendingSleep);
  {
    auto pendingSlot = state.WHISPER_MODEL.lock();
    auto slot = co_await std::move(pendingSlot);
    if (*slot) {
      slot->reset();
      log->info("[Whisper] ✅ Main Whisper model dropped (Metal GPU released)");
    }
  }
  {
    // transcribeChunk keeps this lock for its whole transcription, so a caption in progress
    // finishes before the model is let go.
    auto pendingSlot2 = state.SUBTITLE_MODEL.lock();
    auto slot = co_await std::move(pendingSlot2);
    if (*slot) {
      slot->reset();
      log->info("[Whisper] ✅ Subtitle model dropped (Metal GPU released)");
    }
  }
  {
    auto pendingBuffer = state.AUDIO_BUFFER.lock();
    auto buffer = co_await std::move(pendingBuffer);
    buffer->clear();
    // clear() alone keeps the vector's capacity; this asks for the memory back too.
    buffer->shrink_to_fit();
  }
  log->info("[Whisper] 🧹 GPU resource cleanup complete");
}

}  // namespace whisper
