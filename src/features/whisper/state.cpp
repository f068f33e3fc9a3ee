#include "features/whisper/state.h"

#include "core/logging.h"

namespace whisper {

std::atomic<bool> IS_RECORDING{false};
std::atomic<bool> IS_SUBTITLE_MODE{false};
std::atomic<bool> IS_DICTATION_PROCESSING{false};
std::atomic<bool> SUBTITLE_PAUSED_FOR_DICTATION{false};
std::atomic<bool> DICTATION_SESSION_ACTIVE{false};

ModelSlot& WHISPER_MODEL() {
  static ModelSlot slot;
  return slot;
}
ModelSlot& SUBTITLE_MODEL() {
  static ModelSlot slot;
  return slot;
}
core::AsyncGuarded<std::vector<float>>& AUDIO_BUFFER() {
  static core::AsyncGuarded<std::vector<float>> buffer;
  return buffer;
}
core::AsyncGuarded<std::uint32_t>& SAMPLE_RATE() {
  static core::AsyncGuarded<std::uint32_t> rate(16000);
  return rate;
}
core::AsyncGuarded<std::optional<commands::Handle>>& WHISPER_APP_HANDLE() {
  static core::AsyncGuarded<std::optional<commands::Handle>> handle;
  return handle;
}
core::Guarded<std::optional<ptt::Shortcut>>& DICTATION_SHORTCUT() {
  static core::Guarded<std::optional<ptt::Shortcut>> shortcut;
  return shortcut;
}
core::AsyncGuarded<std::optional<std::string>>& DOWNLOADING_MODEL() {
  static core::AsyncGuarded<std::optional<std::string>> downloading;
  return downloading;
}

QCoro::Task<> cleanup_gpu_resources() {
  auto log = core::log("whisper");
  log->info("[Whisper] 🧹 Cleaning up GPU resources on app shutdown...");
  IS_RECORDING = false;
  IS_SUBTITLE_MODE = false;
  IS_DICTATION_PROCESSING = false;
  SUBTITLE_PAUSED_FOR_DICTATION = false;
  DICTATION_SESSION_ACTIVE = false;
  auto pendingSleep = core::sleep(std::chrono::milliseconds(100));
  co_await std::move(pendingSleep);
  {
    auto pendingSlot = WHISPER_MODEL().lock();
    auto slot = co_await std::move(pendingSlot);
    if (*slot) {
      slot->reset();
      log->info("[Whisper] ✅ Main Whisper model dropped (Metal GPU released)");
    }
  }
  {
    auto pendingSlot2 = SUBTITLE_MODEL().lock();
    auto slot = co_await std::move(pendingSlot2);
    if (*slot) {
      slot->reset();
      log->info("[Whisper] ✅ Subtitle model dropped (Metal GPU released)");
    }
  }
  {
    auto pendingBuffer = AUDIO_BUFFER().lock();
    auto buffer = co_await std::move(pendingBuffer);
    buffer->clear();
    buffer->shrink_to_fit();
  }
  log->info("[Whisper] 🧹 GPU resource cleanup complete");
}

}  // namespace whisper
