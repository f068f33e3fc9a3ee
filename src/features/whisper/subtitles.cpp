/*
 * Turns microphone sound into captions while subtitle mode is on. A capture thread owns the stream
 * and its callbacks append mono samples to the shared SubtitleRun; the loop on the event loop
 * takes them out at intervals, skips quiet chunks, and transcribes the rest with the model in
 * SUBTITLE_MODEL. The commands load that model first, then set IS_SUBTITLE_MODE, then spawn the
 * loop, because a run that finds the flag clear ends at once. Nothing is joined on stopping: the
 * loop and the thread each notice through SubtitleRun::current(). A stream that fails under a live
 * run is reopened by a separate task while the loop keeps going.
 */
#include "features/whisper/subtitles.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "features/overlay_server/subtitle_state.h"
#include "features/whisper/capture.h"
#include "features/whisper/catalogue.h"
#include "features/whisper/models.h"
#include "features/whisper/settings.h"
#include "features/whisper/state.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "platform/audio_input.h"
#include "speech/audio.h"

namespace whisper {
namespace {

using namespace std::chrono_literals;

auto log() { return core::log("whisper"); }

// At 48000 Hz one interval gathers about 192000 mono samples.
constexpr auto kChunkInterval = 4000ms;
// Compared with the loudest absolute sample of a chunk: a peak of 0.009 is skipped, 0.01 is
// transcribed.
constexpr float kPeakGate = 0.01f;

// A microphone stream that ends under a run (the sound server went away, the device was pulled)
// is opened again after these waits; once they are used up in a row, subtitles stop and say why.
constexpr std::chrono::milliseconds kReopenWaits[] = {500ms, 1000ms, 2000ms, 4000ms, 8000ms};

// What one run shares with its capture thread and the audio callbacks.
struct SubtitleRun {
  SubtitleRun(std::shared_ptr<State> s, std::uint64_t g) : state(std::move(s)), generation(g) {}
  const std::shared_ptr<State> state;
  const std::uint64_t generation;
  std::mutex mutex;  // guards samples, rate and endReason
  std::vector<float> samples;
  // Only a starting value; openCapture stores the device's own rate before it opens a stream.
  std::uint32_t rate = 48000;
  // Cleared when the loop ends, so callbacks stop gathering even if the capture thread has not
  // closed the stream yet.
  std::atomic<bool> running{true};
  std::atomic<bool> streamEnded{false};  // set by the stream's error callback
  std::string endReason;

  // The flag alone is not enough: if subtitles stop and start again between two looks, the flag
  // reads true both times. The generation tells the runs apart: once run 4 has begun, run 3 is no
  // longer current.
  bool current() const { return state->IS_SUBTITLE_MODE.load() && state->SUBTITLE_GENERATION.load() == generation; }
};

// Opens and starts the default microphone for the run; the failure is already logged.
core::Result<std::unique_ptr<platform::audio::InputStream>> openCapture(const std::shared_ptr<SubtitleRun>& run) {
  auto device = platform::audio::host()->defaultInput();
  if (!device) {
    log()->error("[Whisper] No input device for subtitles");
    return core::fail(core::ErrorKind::NotFound, "no input device");
  }
  auto config = device->defaultConfig();
  if (!config) {
    log()->error("[Whisper] Failed to get input config: {}", config.error().text);
    return core::fail(config.error());
  }
  {
    // Runs before the stream is opened, so no callback can add samples under the old rate. When
    // the rate is unchanged, sound caught before an interruption stays and goes into the next
    // chunk.
    std::lock_guard lk(run->mutex);
    // Samples of an earlier stream at another rate would not fit the chunk's rate.
    if (run->rate != config->rate) run->samples.clear();
    run->rate = config->rate;
  }
  const int channels = config->channels;
  auto stream = device->open(
      *config,
      [run, channels](std::span<const float> chunk) {
        // The callback holds the run by shared pointer, so a late call still finds valid memory
        // and merely drops its samples.
        if (!run->running.load()) return;
        // Mixing happens before the lock is taken, which keeps the time the loop and the callback
        // can block each other short.
        auto mono = channels >= 2 ? speech::mixToMono(chunk, channels) : std::vector<float>(chunk.begin(), chunk.end());
        std::lock_guard lk(run->mutex);
        run->samples.insert(run->samples.end(), mono.begin(), mono.end());
      },
      [run](const std::string& error) {
        log()->error("[Whisper] Subtitle audio stream error: {}", error);
        {
          // The reason is stored before streamEnded is set, so a capture thread that sees the flag
          // also finds the reason.
          std::lock_guard lk(run->mutex);
          run->endReason = error;
        }
        run->streamEnded = true;
      });
  if (!stream) {
    log()->error("[Whisper] Failed to build subtitle stream: {}", stream.error().text);
    return core::fail(stream.error());
  }
  if (auto started = (*stream)->start(); !started) {
    log()->error("[Whisper] Failed to play subtitle stream: {}", started.error().text);
    return core::fail(started.error());
  }
  return stream;
}

// The stream could not be had again: subtitles stop, as a stop command would, and the page is
// told why, for a loop that ran on idle would show the model as in use with nothing captioned.
void stopForLostMicrophone(const SubtitleRun& run, const app::Handle& handle, const std::string& reason) {
  // current() keeps an older run from switching off a newer one's subtitles. The exchange lets
  // just one caller through, so if a stop command got there first, no second event is sent.
  if (!run.current() || !run.state->IS_SUBTITLE_MODE.exchange(false)) return;
  const auto text = fmt::format("The microphone stopped and could not be opened again: {}", reason);
  log()->error("[Whisper] {}", text);
  handle.emit("subtitle-stopped", text);
}

using Opened = core::OneShot<core::Result<>>;

QCoro::Task<> reopenMicrophone(std::shared_ptr<SubtitleRun> run, app::Handle handle, std::string reason);

// One stream's life on a thread of its own: opened, kept while the run is current, closed.
// `opened` hears whether it could be opened. A stream that ends under the run asks for another.
void captureThread(const std::shared_ptr<SubtitleRun>& run, const app::Handle& handle,
                   const std::shared_ptr<Opened::Sender>& opened) {
  auto stream = openCapture(run);
  // Sent as soon as the outcome is known, because reopenMicrophone waits for it. The loop's first
  // start passes no sender.
  if (opened) opened->send(stream ? core::Result<>() : core::Result<>(core::fail(stream.error())));
  if (!stream) return;
  log()->info("[Whisper] Audio capture thread started (persistent)");
  // The 100 ms sleep bounds how long the microphone stays open after a stop, and how long a
  // reported stream error waits to be handled.
  while (run->current() && !run->streamEnded.load()) {
    std::this_thread::sleep_for(100ms);
    // Catches a stream that has gone dead without its error callback being called.
    if (auto why = (*stream)->stalled()) {
      log()->error("[Whisper] Subtitle audio stream error: {}", *why);
      std::lock_guard lk(run->mutex);
      run->endReason = *why;
      break;
    }
  }
  // The stream is closed before a new one is asked for, so the run does not hold the device twice.
  stream->reset();
  log()->info("[Whisper] Audio capture thread stopped");
  // A run that is no longer current was ended on purpose and needs no new microphone.
  if (!run->current()) return;
  std::string reason;
  {
    std::lock_guard lk(run->mutex);
    reason = run->endReason;
  }
  // This is a plain thread, so the coroutine is handed to the event loop to be started there.
  core::post([run, handle, reason] { core::spawn(reopenMicrophone(run, handle, reason), "subtitle microphone"); });
}

bool startCaptureThread(const std::shared_ptr<SubtitleRun>& run, const app::Handle& handle,
                        std::shared_ptr<Opened::Sender> opened = nullptr) {
  try {
    // The thread is detached, so its copies of run and handle are what keep them alive.
    // std::thread throws system_error when no thread can be made, which becomes false here.
    std::thread([run, handle, opened] { captureThread(run, handle, opened); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The microphone's stream ended under a running loop (the sound server restarted, the device was
// pulled): it is opened again after each wait in turn, and the loop carries on; when every try
// fails, subtitles stop.
QCoro::Task<> reopenMicrophone(std::shared_ptr<SubtitleRun> run, app::Handle handle, std::string reason) {
  log()->warn("[Whisper] The microphone's stream ended ({}), opening it again", reason);
  // The tries come 0.5, 1.5, 3.5, 7.5 and 15.5 seconds after the loss, plus the time each opening
  // takes. A later loss starts again from the shortest wait.
  for (auto wait : kReopenWaits) {
    auto pendingSleep = core::clock().sleep(wait);
    co_await std::move(pendingSleep);
    // Subtitles may have been stopped or restarted during the wait; a newer run has a capture
    // thread of its own.
    if (!run->current()) co_return;
    // Must be cleared before the new thread starts, or its loop would see the old stream's end and
    // close at once.
    run->streamEnded = false;
    auto [tx, rx] = Opened::make();
    if (!startCaptureThread(run, handle, std::move(tx))) {
      reason = "no thread for the capture";
      continue;
    }
    auto opened = co_await rx;
    // If the run ended while the device was opening, the new capture thread sees the same and
    // closes its stream itself.
    if (!run->current()) co_return;
    // The first test asks whether an answer came at all, the second whether it was a success.
    if (opened && *opened) {
      log()->info("[Whisper] The microphone is open again");
      co_return;
    }
    // Keeps the latest failure for the message to the page; without an answer the earlier reason
    // stands.
    if (opened) reason = opened->error().text;
  }
  stopForLostMicrophone(*run, handle, reason);
}

// The largest absolute sample: {-0.3, 0.1} gives 0.3, and an empty span gives 0.
float peakOf(std::span<const float> samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::fmax(peak, std::fabs(s));  // fmax skips a NaN
  return peak;
}

// Holds the slot's lock until the transcription is done, so a model change or the exit clean-up
// waits for it instead of emptying the slot midway. An empty slot is an error, not an empty
// caption.
QCoro::Task<core::Result<std::string>> transcribeChunk(State& state, std::vector<float> samples, std::uint32_t rate) {
  auto pendingSlot = state.SUBTITLE_MODEL.lock();
  auto slot = co_await std::move(pendingSlot);
  if (!*slot) co_return core::fail(core::ErrorKind::NotConnected, "Subtitle model not loaded");
  auto pendingTranscribeWith = transcribe_with(state, (*slot)->model, std::move(samples), rate);
  co_return co_await std::move(pendingTranscribeWith);
}

// Unreadable settings do not keep subtitles from starting; the default model is used instead.
std::string subtitleModelSize() {
  auto settings = get_whisper_settings();
  return settings ? settings->subtitle_model_size : WhisperSettings{}.subtitle_model_size;
}

}  // namespace

QCoro::Task<> subtitle_capture_loop(std::shared_ptr<State> state, app::Handle handle) {
  // Raising the generation is what retires every earlier run, so it comes before the new capture
  // thread starts.
  auto run = std::make_shared<SubtitleRun>(state, ++state->SUBTITLE_GENERATION);
  if (!startCaptureThread(run, handle)) co_return;
  auto pendingSleep2 = core::clock().sleep(200ms);
  co_await std::move(pendingSleep2);
  while (run->current()) {
    auto pendingSleep3 = core::clock().sleep(kChunkInterval);
    co_await std::move(pendingSleep3);
    // Looked at again after the long sleep: a run stopped meanwhile leaves its last samples
    // untranscribed.
    if (!run->current()) break;
    std::vector<float> chunk;
    std::uint32_t rate = 0;
    {
      std::lock_guard lk(run->mutex);
      // The swap empties the buffer without copying under the lock, and the rate is read in the
      // same hold so it matches these samples. Capture goes on during transcription: if that takes
      // 3 s, the next chunk covers about 7 s.
      chunk.swap(run->samples);
      rate = run->rate;
    }
    if (chunk.empty() || peakOf(chunk) < kPeakGate) continue;
    auto transcription = transcribeChunk(*state, std::move(chunk), rate);
    auto text = co_await std::move(transcription);
    // A failed transcription costs only its own chunk; the loop goes on with the next.
    if (!text) {
      log()->error("[Whisper] Subtitle transcription error: {}", text.error().text);
      continue;
    }
    auto caption = trimmed(*text);
    if (caption.empty()) continue;
    log()->info("[Whisper] Subtitle: \"{}\"", caption);
    handle.emit("subtitle-text", caption);
    if (state->captions) overlay_server::set_subtitle_text_only(*state->captions, std::move(caption));
  }
  run->running = false;
  log()->info("[Whisper] Subtitle capture loop ended");
}

void start_subtitle_loop(State& state, app::Handle handle) {
  // The posted task keeps the state alive through shared_from_this, which requires that the state
  // is already owned by a shared_ptr.
  core::post([state = state.shared_from_this(), handle] {
    core::spawn(subtitle_capture_loop(state, handle), "subtitle loop");
  });
}

QCoro::Task<core::Result<>> start_subtitle_mode(State& state, app::Handle& handle) {
  log()->info("[Whisper] start_subtitle_mode called");
  if (state.IS_SUBTITLE_MODE.load()) {
    log()->info("[Whisper] Subtitle mode already running, returning");
    co_return core::Result<>();
  }
  const auto size = subtitleModelSize();
  {
    // The lock is kept while the model loads, so a second start waits here, finds the slot filled
    // and does not load again. The mode flag is still clear, so a failed load leaves subtitles
    // off.
    auto pendingSlot2 = state.SUBTITLE_MODEL.lock();
    auto slot = co_await std::move(pendingSlot2);
    if (!*slot) {
      log()->info("[Whisper] Loading {} model for subtitles...", size);
      handle.emit("subtitle-loading", fmt::format("Loading {} model for subtitles...", size));
      auto loading = load_whisper_model_internal(state, size);
      auto loaded = co_await std::move(loading);
      if (!loaded) {
        log()->error("[Whisper] Failed to load {} model for subtitles: {}", size, loaded.error().text);
        co_return core::fail(loaded.error().kind,
                             fmt::format("Failed to load subtitle model: {}", loaded.error().text));
      }
      *slot = std::move(*loaded);
      log()->info("[Whisper] {} model loaded for subtitles", size);
    }
  }
  {
    // stop_subtitle_mode receives no handle and sends its event through this one.
    auto pendingStored = state.WHISPER_APP_HANDLE.lock();
    auto stored = co_await std::move(pendingStored);
    *stored = handle;
  }
  // A start that raced this one while the model loaded has already switched subtitles on.
  if (state.IS_SUBTITLE_MODE.exchange(true)) co_return core::Result<>();
  log()->info("[Whisper] Starting continuous subtitle mode with {} model", size);
  handle.emit("subtitle-started");
  core::spawn(subtitle_capture_loop(state.shared_from_this(), handle), "subtitle loop");
  co_return core::Result<>();
}

QCoro::Task<core::Result<>> set_subtitle_model(State& state, std::string modelSize, app::Handle& handle) {
  log()->info("[Whisper] Changing subtitle model to: {}", modelSize);
  auto settings = get_whisper_settings();
  WhisperSettings changed = settings ? *settings : WhisperSettings{};
  changed.subtitle_model_size = modelSize;
  // The choice is saved before any model is touched, so it stands even if loading fails below.
  if (auto saved = save_whisper_settings(changed); !saved) co_return saved;

  const bool wasRunning = state.IS_SUBTITLE_MODE.load();
  if (wasRunning) {
    state.IS_SUBTITLE_MODE = false;
    state.IS_RECORDING = false;
    // Long enough for the capture thread, which looks every 100 ms, to close the microphone. The
    // old loop may sleep up to 4 s and wake after the new run has begun; the newer generation then
    // ends it.
    auto pendingSleep4 = core::clock().sleep(500ms);
    co_await std::move(pendingSleep4);
  }
  {
    auto pendingSlot3 = state.SUBTITLE_MODEL.lock();
    auto slot = co_await std::move(pendingSlot3);
    // The old model is let go before the new one loads, so the slot does not keep both in memory.
    // When subtitles were off it stays empty, and the next start loads the saved choice.
    slot->reset();
    log()->info("[Whisper] Previous subtitle model unloaded");
  }
  if (wasRunning) {
    handle.emit("subtitle-loading", fmt::format("Loading {} model...", modelSize));
    {
      auto pendingSlot4 = state.SUBTITLE_MODEL.lock();
      auto slot = co_await std::move(pendingSlot4);
      auto loading = load_whisper_model_internal(state, modelSize);
      auto loaded = co_await std::move(loading);
      // The mode flag was cleared above, so on failure subtitles stay off with an empty slot and
      // the page is told.
      if (!loaded) {
        log()->error("[Whisper] Failed to load subtitle model {}: {}", modelSize, loaded.error().text);
        handle.emit("subtitle-stopped");
        co_return core::fail(loaded.error().kind,
                             fmt::format("Failed to load subtitle model: {}", loaded.error().text));
      }
      *slot = std::move(*loaded);
      log()->info("[Whisper] New subtitle model {} loaded", modelSize);
    }
    // Set before the loop is spawned, since a run that finds it clear ends.
    state.IS_SUBTITLE_MODE = true;
    handle.emit("subtitle-started");
    core::spawn(subtitle_capture_loop(state.shared_from_this(), handle), "subtitle loop");
  }
  handle.emit("subtitle-model-changed", modelSize);
  log()->info("[Whisper] Subtitle model changed to {}", modelSize);
  co_return core::Result<>();
}

QCoro::Task<> stop_subtitle_mode(State& state) {
  // A repeated stop does nothing, so the page gets no second event.
  if (!state.IS_SUBTITLE_MODE.load()) co_return;
  state.IS_SUBTITLE_MODE = false;
  state.IS_RECORDING = false;
  log()->info("[Whisper] Stopping continuous subtitle mode");
  // Does not wait for the handle: if it is in use or was never stored, the event is skipped and
  // the stop still holds. The model stays in its slot, so the next start need not load it.
  if (auto stored = state.WHISPER_APP_HANDLE.try_lock(); stored && stored->has_value())
    (*stored)->emit("subtitle-stopped");
}

bool is_subtitle_mode_active(State& state) { return state.IS_SUBTITLE_MODE.load(); }

}  // namespace whisper
