/*
 * Turns the holding of a hotkey into text: a press starts a recording, and the release stops it
 * and has it transcribed, after which the text runs as a voice command or is pasted into the
 * active field. Key events run one after another on a worker thread, and the release hands the
 * rest to a coroutine, dictationTask. The two sides meet in the flags of the shared State:
 * IS_RECORDING keeps the capture going, and IS_DICTATION_PROCESSING covers the stretch from
 * release to result. The start and stop commands use the same buffer and model, but without
 * events, sounds or pasting.
 */
#include "features/whisper/dictation.h"

#include <chrono>
#include <functional>
#include <optional>
#include <system_error>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "features/whisper/capture.h"
#include "features/whisper/catalogue.h"
#include "features/whisper/output.h"
#include "features/whisper/state.h"
#include "features/whisper/subtitles.h"
#include "features/whisper/voice_match.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "shell/global_shortcuts.h"

namespace whisper {
namespace {

using namespace std::chrono_literals;

auto log() { return core::log("whisper"); }

// Key presses and releases run on a worker thread, each after the one before, in the record's turn.
void inTurn(std::shared_ptr<State> state, std::function<void()> job) {
  // State and job are passed as parameters, not captured: parameters live in the coroutine's
  // frame, while captures would die with the lambda object at the end of this statement, before
  // the job has had its turn.
  core::spawn(
      [](std::shared_ptr<State> state, std::function<void()> job) -> QCoro::Task<> {
        auto running = core::offThreadInTurn(state->keyTurns, std::move(job));
        co_await std::move(running);
      }(std::move(state), std::move(job)),
      "dictation key");
}

// The thread keeps only the pointer, so the name must outlive it; the callers pass string
// literals.
void playSoundDetached(const char* name) {
  try {
    std::thread([name] { play_system_sound(name); }).detach();
  } catch (const std::system_error&) {
    // No thread for a sound: the dictation goes on without it.
  }
}

// Subtitles paused by a press start again, exactly once, whoever ends the dictation.
void resumeSubtitles(State& state, const app::Handle& handle) {
  // The exchange reads and clears the flag in one step, so of two callers arriving together only
  // one sees true and starts the loop.
  if (!state.SUBTITLE_PAUSED_FOR_DICTATION.exchange(false)) return;
  log()->info("[Whisper] Resuming subtitles after dictation");
  state.IS_SUBTITLE_MODE = true;
  start_subtitle_loop(state, handle);
}

// Runs after the recording has begun, so that looking for the model does not delay the first
// samples. With no model the recording is taken back by clearing the flag, which the capture
// thread finds at its next check.
void modelCheck(State& state, const app::Handle& handle) {
  {
    // The inner block gives the slot back before the event and the subtitle restart below.
    auto slot = state.WHISPER_MODEL.try_lock();
    if (!slot) return;  // a transcription, load or unload holds it: a model is taken to be there
    if (slot->has_value()) return;
  }
  log()->warn("[Whisper] Model not loaded - will fail on transcribe");
  state.IS_RECORDING = false;
  handle.emit("dictation-error", "Model not loaded");
  // The release that follows finds no recording, so no dictation task will resume them.
  resumeSubtitles(state, handle);
}

// Sleeps block the thread here, so this must run on a worker, as inTurn arranges, and not on the
// event loop.
void pressed(State& state, const app::Handle& handle) {
  // A press does not wait for an earlier dictation: the flag is cleared and the new recording goes
  // ahead, while a task still transcribing is not cancelled by this.
  if (state.IS_DICTATION_PROCESSING.load()) {
    log()->warn("[Whisper] IS_DICTATION_PROCESSING was stuck - force clearing");
    state.IS_DICTATION_PROCESSING = false;
  }
  // A repeated press must stop here, or it would empty the buffer in mid-recording and start a
  // second capture thread.
  if (state.IS_RECORDING.load()) {
    log()->info("[Whisper] Ignoring press - already recording");
    return;
  }
  if (state.IS_SUBTITLE_MODE.load()) {
    log()->info("[Whisper] Pausing subtitles for dictation");
    // The first flag turns the mode off and the second remembers that it was on, so that a
    // dictation does not start subtitles that were not running.
    state.IS_SUBTITLE_MODE = false;
    state.SUBTITLE_PAUSED_FOR_DICTATION = true;
    std::this_thread::sleep_for(50ms);
  }
  // Must be set before the capture thread starts, because capture_audio ends once it finds the
  // flag clear.
  state.IS_RECORDING = true;
  bool cleared = false;
  // One try at once, then up to 50 more a millisecond apart, so a busy buffer holds up the press
  // for about 50 ms before it goes on without the clearing.
  for (int attempt = 0; attempt <= 50 && !cleared; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(1ms);
    if (auto buffer = state.AUDIO_BUFFER.try_lock()) {
      buffer->clear();
      cleared = true;
    }
  }
  if (!cleared) log()->warn("[Whisper] Could not lock AUDIO_BUFFER to clear after 50 attempts");
  handle.emit("dictation-started");
  start_capture_thread(state);
  playSoundDetached("Tink");
  modelCheck(state, handle);
  log()->info("[Whisper] Dictation hotkey PRESSED - recording started immediately");
}

QCoro::Task<> dictationTask(std::shared_ptr<State> state, app::Handle handle);

void released(State& state, const app::Handle& handle) {
  log()->info("[Whisper] Dictation hotkey RELEASED - stopping and transcribing");
  // Ignores a release with no recording behind it, such as one after modelCheck has already ended
  // the recording.
  if (!state.IS_RECORDING.load()) return;
  state.IS_RECORDING = false;
  state.IS_DICTATION_PROCESSING = true;
  handle.emit("dictation-processing");
  // Posted, since this runs on a worker thread. The lambda holds a shared pointer to the state and
  // its own copy of the handle, so both outlast this call.
  core::post([state = state.shared_from_this(), handle] { core::spawn(dictationTask(state, handle), "dictation"); });
}

// Holds the lock only for the copy and leaves the buffer as it was. A long hold would cost audio,
// as append_captured_chunk drops its chunk when the buffer is busy.
QCoro::Task<std::vector<float>> bufferCopy(State& state) {
  auto pendingBuffer = state.AUDIO_BUFFER.lock();
  auto buffer = co_await std::move(pendingBuffer);
  std::vector<float> copy = *buffer;  // `co_return` of the lvalue would move it out
  co_return copy;
}

QCoro::Task<std::uint32_t> rateNow(State& state) {
  auto pendingRate = state.SAMPLE_RATE.lock();
  auto rate = co_await std::move(pendingRate);
  std::uint32_t copy = *rate;
  co_return copy;
}

// But for a chunk that was being appended as the key came up, the recording is already what the
// copy after the tail will hold: its transcription begins now and runs through the tail, and is
// taken when the copy turns out the same. Silence and a busy buffer, rate or model begin nothing.
std::optional<TranscriptionAhead> transcriptionAhead(State& state) {
  // Uses try_lock because the early start is only a gain in time: when a lock is busy,
  // dictationTask still reads the same values later with locks that wait.
  std::vector<float> samples;
  if (auto buffer = state.AUDIO_BUFFER.try_lock()) samples = *buffer;
  if (samples.empty() || audio_level(samples).silent()) return std::nullopt;
  // Zero stands for a rate that could not be read, so a busy lock leads to no early start instead
  // of one at a wrong rate.
  std::uint32_t rate = 0;
  if (auto stored = state.SAMPLE_RATE.try_lock()) rate = *stored;
  if (rate == 0) return std::nullopt;
  return transcribe_ahead(state, std::move(samples), rate);
}

QCoro::Task<> dictationTask(std::shared_ptr<State> owner, app::Handle handle) {
  // The reference holds across the awaits below because owner sits in the coroutine's frame.
  State& state = *owner;
  auto ahead = transcriptionAhead(state);
  // An input callback that was appending when the key came up finishes meanwhile.
  auto pendingSleep = core::clock().sleep(200ms);
  co_await std::move(pendingSleep);
  auto pendingSamples = bufferCopy(state);
  auto samples = co_await std::move(pendingSamples);
  // An empty buffer and a quiet one end differently: the first is reported as an error, the second
  // as an empty result.
  if (samples.empty()) {
    // An early transcription can exist even though the buffer is now empty, when a new press
    // cleared it during the sleep.
    let_run_out(std::move(ahead));
    log()->warn("[Whisper] No audio captured - buffer was empty");
    handle.emit("dictation-error", "No audio captured");
    state.IS_DICTATION_PROCESSING = false;
    resumeSubtitles(state, handle);
    co_return;
  }
  const auto level = audio_level(samples);
  log()->info("[Whisper] Audio level: rms={:.4f}, peak={:.4f}", level.rms, level.peak);
  if (level.silent()) {
    let_run_out(std::move(ahead));
    log()->info("[Whisper] Below speech threshold \u2014 treating as silence, skipping transcription");
    // The empty text still closes the "dictation-processing" announced at the release, so a
    // listener is not left waiting.
    handle.emit("dictation-result", "");
    state.IS_DICTATION_PROCESSING = false;
    resumeSubtitles(state, handle);
    co_return;
  }
  auto pendingRate2 = rateNow(state);
  const auto rate = co_await std::move(pendingRate2);
  log()->info("[Whisper] Transcribing {} samples", samples.size());
  auto transcription = transcribe_audio(state, std::move(samples), rate, std::move(ahead));
  auto text = co_await std::move(transcription);
  if (!text) {
    log()->error("[Whisper] Transcription error: {}", text.error().text);
    handle.emit("dictation-error", text.error().text);
    state.IS_DICTATION_PROCESSING = false;
    playSoundDetached("Basso");
    resumeSubtitles(state, handle);
    co_return;
  }
  log()->info("[Whisper] Dictation result: {}", *text);
  // Text of white space alone is neither tried as a command nor pasted, but it is still emitted as
  // the result below.
  if (!trimmed(*text).empty()) {
    // A spoken command that ran is not typed out; anything else is.
    auto checking = check_and_execute_voice_command(state, *text);
    if (!co_await std::move(checking)) {
      // The lambda owns the state pointer and a copy of the text, as it runs on another thread. It
      // is awaited, so the result event comes after the paste.
      auto pasting = core::offThread([owner, pasted = *text] { paste_text_to_active_field(*owner, pasted); });
      co_await std::move(pasting);
    }
  }
  handle.emit("dictation-result", *text);
  state.IS_DICTATION_PROCESSING = false;
  playSoundDetached("Pop");
  resumeSubtitles(state, handle);
}

}  // namespace

// Peak is the largest absolute sample and rms the root of the mean square: 0.5, -0.5, 0, 0 gives
// peak 0.5 and rms sqrt(0.5 / 4), about 0.354. An empty span returns the default level, which
// avoids dividing by zero.
AudioLevel audio_level(std::span<const float> samples) {
  AudioLevel level;
  if (samples.empty()) return level;
  double squares = 0;
  for (float s : samples) {
    // Summed in double, so that the small squares of a long recording are not lost against a large
    // running total.
    squares += static_cast<double>(s) * s;
    level.peak = std::fmax(level.peak, std::fabs(s));
  }
  level.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(samples.size())));
  return level;
}

// Compares against a snapshot; while no shortcut is stored, nothing matches.
bool is_dictation_shortcut(State& state, const ptt::Shortcut& shortcut) {
  auto stored = state.DICTATION_SHORTCUT.snapshot();
  return stored && *stored == shortcut;
}

// Only queues the work and returns. Press and release go through the same queue, so even on a
// quick tap the release is handled after its press.
void handle_dictation_pressed(State& state, app::Handle& handle) {
  auto owner = state.shared_from_this();
  inTurn(owner, [owner, handle] { pressed(*owner, handle); });
}

void handle_dictation_released(State& state, app::Handle& handle) {
  auto owner = state.shared_from_this();
  inTurn(owner, [owner, handle] { released(*owner, handle); });
}

// State and handle are references held across an await, so the caller must keep both alive until
// the task has finished.
QCoro::Task<core::Result<>> register_dictation_hotkey(State& state, std::string hotkey, app::Handle& handle) {
  auto shortcut = ptt::parse_hotkey_to_shortcut(hotkey);
  if (!shortcut) co_return core::fail(core::ErrorKind::BadInput, fmt::format("Invalid hotkey format: {}", hotkey));
  log()->info("[Whisper] Registering dictation hotkey: {}", hotkey);
  {
    auto pendingStored = state.WHISPER_APP_HANDLE.lock();
    auto stored = co_await std::move(pendingStored);
    *stored = handle;
  }
  auto* shortcuts = handle.shortcuts;
  // The old key is given up first, so a change of hotkey does not leave two active and the same
  // key can be registered again. A failure here does not stop the new registration.
  if (auto old = state.DICTATION_SHORTCUT.snapshot(); old && shortcuts)
    static_cast<void>(shortcuts->unregisterShortcut(*old));
  // Stored before the registration, so that is_dictation_shortcut already knows the key when its
  // first press arrives.
  state.DICTATION_SHORTCUT.with([&](auto& s) { s = *shortcut; });
  if (!shortcuts) co_return core::fail("Failed to register hotkey: global shortcuts are not available");
  if (auto registered = shortcuts->registerShortcut(*shortcut); !registered)
    co_return core::fail(fmt::format("Failed to register hotkey: {}", registered.error().text));
  log()->info("[Whisper] Dictation hotkey registered successfully: {}", hotkey);
  co_return core::Result<>();
}

// Works from the hotkey text alone; DICTATION_SHORTCUT keeps its value.
QCoro::Task<core::Result<>> unregister_dictation_hotkey(std::string hotkey, app::Handle& handle) {
  auto shortcut = ptt::parse_hotkey_to_shortcut(hotkey);
  if (!shortcut) co_return core::fail(core::ErrorKind::BadInput, fmt::format("Invalid hotkey format: {}", hotkey));
  if (!handle.shortcuts) co_return core::fail("Failed to unregister hotkey: global shortcuts are not available");
  if (auto gone = handle.shortcuts->unregisterShortcut(*shortcut); !gone)
    co_return core::fail(fmt::format("Failed to unregister hotkey: {}", gone.error().text));
  log()->info("[Whisper] Dictation hotkey unregistered");
  co_return core::Result<>();
}

// Unlike a key press, this checks for the model before recording and waits for the locks, so a
// transcription holding the model slot delays the start.
QCoro::Task<core::Result<>> start_dictation_recording(State& state) {
  if (state.IS_RECORDING.load()) co_return core::fail(core::ErrorKind::Refused, "Already recording");
  {
    auto pendingSlot = state.WHISPER_MODEL.lock();
    auto slot = co_await std::move(pendingSlot);
    if (!*slot)
      co_return core::fail(core::ErrorKind::NotConnected, "Whisper model not loaded. Please load a model first.");
  }
  {
    auto pendingBuffer2 = state.AUDIO_BUFFER.lock();
    auto buffer = co_await std::move(pendingBuffer2);
    buffer->clear();
  }
  // Set only after the buffer is cleared, so the clearing cannot remove samples of the new
  // recording.
  state.IS_RECORDING = true;
  start_capture_thread(state);
  log()->info("[Whisper] Recording started");
  co_return core::Result<>();
}

QCoro::Task<core::Result<std::string>> stop_dictation_recording(State& state) {
  if (!state.IS_RECORDING.load()) co_return core::fail(core::ErrorKind::Refused, "Not recording");
  state.IS_RECORDING = false;
  // Longer than the 50 ms between the capture's checks of the flag, which leaves time for a last
  // chunk to be appended.
  auto pendingSleep2 = core::clock().sleep(100ms);
  co_await std::move(pendingSleep2);
  auto pendingSamples2 = bufferCopy(state);
  auto samples = co_await std::move(pendingSamples2);
  // Only an empty buffer is refused; there is no silence test here, so a quiet recording goes to
  // the model as well.
  if (samples.empty()) co_return core::fail(core::ErrorKind::NotFound, "No audio captured");
  auto pendingRate3 = rateNow(state);
  const auto rate = co_await std::move(pendingRate3);
  log()->info("[Whisper] Recording stopped, {} samples captured at {}Hz", samples.size(), rate);
  auto pendingTranscribeAudio = transcribe_audio(state, std::move(samples), rate);
  co_return co_await std::move(pendingTranscribeAudio);
}

}  // namespace whisper
