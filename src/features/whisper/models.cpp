/*
 * Downloads speech models in the background and loads one into the slot that dictation uses. A
 * download first claims DOWNLOADING_MODEL, then runs as a spawned task that builds the model under
 * a time limit, drops the result, emits the closing event and gives the claim back. A load goes
 * through the same build, but retries and keeps the wrapper in WHISPER_MODEL. Both slots are
 * reached only by awaiting their lock, and neither lock is held while a model is being built.
 */
#include "features/whisper/models.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "features/whisper/catalogue.h"
#include "peers/model_hub/model_hub.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "platform/audio_input.h"
#include "platform/sounds.h"

namespace whisper {
namespace fs = std::filesystem;

namespace {

auto log() { return core::log("whisper"); }

constexpr int kLoadAttempts = 3;
// The same ten minutes are spelled out in kTimedOutText, so the two must change together.
constexpr std::chrono::milliseconds kDownloadLimit{600'000};
constexpr std::string_view kTimedOutText =
    "Download timed out after 10 minutes. Check your internet connection and try again.";

// Steps 2 to 5 of a build, without the log line: the same source, base and builder settings for
// the download, the subtitles and the dictation load.
QCoro::Task<core::Result<WhisperModelWrapper>> build(State& state, std::string model_size,
                                                     std::shared_ptr<core::http::Abort> abort,
                                                     bool replaceUnsound = false) {
  // The size is not moved here because the wrapper at the end still takes it.
  auto source = model_size_to_runtime_source(model_size);
  auto base = get_runtime_cache_base();
  auto pendingBuilt =
      model_hub::build_model(state.model_hub, std::move(source), std::move(base), std::move(abort), replaceUnsound);
  auto built = co_await std::move(pendingBuilt);
  // The error kind passes through unchanged; only the text gains the prefix.
  if (!built) co_return core::fail(built.error().kind, fmt::format("Failed to load model: {}", built.error().text));
  co_return WhisperModelWrapper{std::move(model_size), std::move(built->model)};
}

// How a download ended.
struct Outcome {
  enum { Built, Failed, TimedOut, Crashed } kind = Failed;
  std::string text;
};

// Turns every ending of the build, exceptions included, into an Outcome, so downloadTask always
// gets as far as releasing the claim.
QCoro::Task<Outcome> guardedDownload(State& state, std::string id) {
  auto abort = std::make_shared<core::http::Abort>();
  // An aborted build comes back as an ordinary failure; this flag is what tells the time limit
  // apart from other errors. It is shared with the timer callback, so it stays valid whichever of
  // the two finishes first.
  auto expired = std::make_shared<bool>(false);
  // The limit runs on the program's clock and stops the transfer; the build then ends at once. It
  // is called off when the download ends first.
  core::Lifetime downloading;
  core::clock().runLater(
      kDownloadLimit,
      [weak = std::weak_ptr(abort), expired] {
        // The weak pointer keeps a waiting timer from holding the abort alive. The flag is raised
        // before the abort, so it is already set when the stopped build resumes.
        if (auto live = weak.lock()) {
          *expired = true;
          live->abort();
        }
      },
      "model download limit", downloading.view());
  Outcome outcome;
  try {
    // A download replaces a weight file that is not whole, which the listing shows as missing.
    auto pendingBuilt2 = load_whisper_model_internal(state, id, abort, true);
    auto built = co_await std::move(pendingBuilt2);
    if (built) outcome.kind = Outcome::Built;  // the wrapper goes here: a download fills no slot
    else outcome = {Outcome::Failed, built.error().text};
  } catch (const std::exception& e) {
    outcome = {Outcome::Crashed, e.what()};
  } catch (...) {
    outcome = {Outcome::Crashed, "Unknown panic during model download"};
  }
  downloading.end();
  // Expiry outranks whatever the build reported. Should the limit strike just as a build succeeds,
  // the result is still a timeout, but the cleanup that follows spares a sound weight file.
  if (*expired) outcome = {Outcome::TimedOut, std::string(kTimedOutText)};
  abort.reset();
  co_return outcome;
}

// The record, handle and id are taken by value because the task outlives the command that spawned
// it.
QCoro::Task<> downloadTask(std::shared_ptr<State> state, app::Handle handle, std::string id) {
  auto pendingOutcome = guardedDownload(*state, id);
  auto outcome = co_await std::move(pendingOutcome);
  switch (outcome.kind) {
    case Outcome::Built:
      log()->info("[Whisper] Model {} downloaded successfully", id);
      handle.emit("model-download-complete", id);
      break;
    case Outcome::TimedOut:
      log()->error("[Whisper] Download timed out for model: {}", id);
      // A timeout adds its own log line and then shares the failure path, cleanup and error event
      // included.
      [[fallthrough]];
    case Outcome::Failed: {
      log()->error("[Whisper] Failed to download model {}: {}", id, outcome.text);
      // The cleanup is awaited before the event, so the leftovers have been dealt with by the time
      // a listener hears of the failure.
      auto cleaning = cleanup_partial_download(id);
      co_await std::move(cleaning);
      handle.emit("model-download-error", fmt::format("{}: {}", id, outcome.text));
      break;
    }
    case Outcome::Crashed: {
      log()->error("[Whisper] Model download panicked for {}: {}", id, outcome.text);
      auto cleaning = cleanup_partial_download(id);
      co_await std::move(cleaning);
      handle.emit("model-download-error", fmt::format("{}: {}", id, outcome.text));
      break;
    }
  }
  // The claim is released last: while it stands download_model refuses, so no new download can
  // start in a folder that is still being removed.
  auto pendingDownloading = state->DOWNLOADING_MODEL.lock();
  auto downloading = co_await std::move(pendingDownloading);
  downloading->reset();
}

std::string quoted(const fs::path& path) { return fmt::format("\"{}\"", path.string()); }

}  // namespace

// Adds a log line to the shared build. load_whisper_model calls build directly, since it logs each
// attempt itself.
QCoro::Task<core::Result<WhisperModelWrapper>> load_whisper_model_internal(State& state, std::string model_size,
                                                                           std::shared_ptr<core::http::Abort> abort,
                                                                           bool replaceUnsound) {
  log()->info("[Whisper] Loading model internally: {}", model_size);
  auto pendingBuild = build(state, std::move(model_size), std::move(abort), replaceUnsound);
  co_return co_await std::move(pendingBuild);
}

QCoro::Task<> cleanup_partial_download(std::string model_size) {
  auto repository = get_model_cache_rel_path(model_size);
  // A size without a known repository has no folder to remove.
  if (!repository) co_return;
  auto folder = model_folder(get_runtime_cache_base(), *repository);
  // The check and the deletion run off the event loop, on copies of the paths. An empty optional
  // means nothing was removed; one holding an error code means removal was tried, and a zero code
  // means it worked.
  auto removal = core::offThread([folder, weights = weight_file(get_runtime_cache_base(), *repository)] {
    std::error_code ec;
    if (!fs::exists(folder, ec) || model_hub::is_sound_weight_file(weights)) return std::optional<std::error_code>();
    fs::remove_all(folder, ec);
    return std::optional(ec);
  });
  auto removed = co_await std::move(removal);
  if (!removed) co_return;
  if (*removed)
    log()->warn("[Whisper] Failed to clean up partial download at {}: {}", quoted(folder), removed->message());
  else log()->info("[Whisper] Cleaned up partial download at {}", quoted(folder));
}

void warmup_audio_subsystem() {
  log()->info("[Whisper] Warming up audio subsystem...");
  // A lambda lets each failing step return early while the tick below still plays.
  auto warm = []() -> core::Result<> {
    auto device = platform::audio::host()->defaultInput();
    if (!device) return core::fail("No input device");
    auto config = device->defaultConfig();
    if (!config) return core::fail(config.error());
    auto stream = device->open(
        *config, [](std::span<const float>) {},
        [](const std::string& error) { log()->debug("[Whisper] Warmup stream error: {}", error); });
    if (!stream) return core::fail(stream.error());
    static_cast<void>((*stream)->start());
    // Keeps the stream open briefly before it is closed. This blocks the calling thread, so the
    // function must not run on the event loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stream->reset();
    return {};
  };
  if (auto warmed = warm()) log()->info("[Whisper] Audio input warmed up successfully");
  else log()->warn("[Whisper] Audio warmup failed (non-fatal): {}", warmed.error().text);
  static_cast<void>(platform::sounds::play(platform::sounds::Sound::Tink, 0.01));
  log()->info("[Whisper] Audio subsystem warmup complete");
}

QCoro::Task<core::Result<>> download_model(State& state, std::string modelSize, app::Handle& handle) {
  {
    // Check and claim happen under one lock, so two commands arriving together cannot both pass.
    // The block ends the lock before the task is spawned, which needs it again to release the
    // claim.
    auto pendingDownloading2 = state.DOWNLOADING_MODEL.lock();
    auto downloading = co_await std::move(pendingDownloading2);
    if (*downloading) co_return core::fail(core::ErrorKind::Refused, "Another model is already downloading");
    *downloading = modelSize;
  }
  log()->info("[Whisper] Starting background download for model: {}", modelSize);
  handle.emit("model-download-started", modelSize);
  // Success here only means the download was started; how it ended arrives as an event.
  core::spawn(downloadTask(state.shared_from_this(), handle, modelSize), "model download");
  co_return core::Result<>();
}

QCoro::Task<std::optional<std::string>> get_download_status(State& state) {
  auto pendingDownloading3 = state.DOWNLOADING_MODEL.lock();
  auto downloading = co_await std::move(pendingDownloading3);
  std::optional<std::string> copy = *downloading;  // `co_return` of the lvalue would move it out
  co_return copy;
}

// The slot is touched only after a successful build, so a load that fails on every attempt leaves
// the previous model in place.
QCoro::Task<core::Result<>> load_whisper_model(State& state, std::string modelSize) {
  log()->info("[Whisper] Loading model: {}", modelSize);
  std::string lastError;
  for (int attempt = 1; attempt <= kLoadAttempts; ++attempt) {
    if (attempt > 1) {
      // The wait grows with each retry: none before attempt 1, 2000 ms before attempt 2 and 4000
      // ms before attempt 3.
      const std::chrono::milliseconds delay((attempt - 1) * 2000);
      log()->warn("[Whisper] Retry {}/{} after {}ms delay...", attempt, kLoadAttempts, delay.count());
      auto pendingSleep = core::clock().sleep(delay);
      co_await std::move(pendingSleep);
    }
    // With no abort and the default for replaceUnsound, a load has no time limit here and does not
    // ask for an unsound weight file to be replaced.
    auto building = build(state, modelSize, nullptr);
    auto built = co_await std::move(building);
    if (!built) {
      lastError = built.error().text;
      log()->error("[Whisper] Model load attempt {} failed: {}", attempt, lastError);
      continue;
    }
    // Locked only now, so status queries and unloading are not held up by the build or the retry
    // waits.
    auto pendingSlot = state.WHISPER_MODEL.lock();
    auto slot = co_await std::move(pendingSlot);
    *slot = std::move(*built);  // the model that was there goes with its last holder
    log()->info("[Whisper] Model {} loaded successfully (attempt {})", modelSize, attempt);
    // The std::thread constructor throws when no thread can be started. The warm-up uses nothing
    // from the record, so it may run detached.
    try {
      std::thread(warmup_audio_subsystem).detach();
    } catch (const std::system_error& e) {
      log()->warn("[Whisper] Audio warmup failed (non-fatal): {}", e.what());  // the load stands
    }
    co_return core::Result<>();
  }
  co_return core::fail(fmt::format("{} (after {} attempts \u2014 Metal GPU may be under heavy load from OBS)",
                                   lastError, kLoadAttempts));
}

QCoro::Task<> unload_whisper_model(State& state) {
  auto pendingSlot2 = state.WHISPER_MODEL.lock();
  auto slot = co_await std::move(pendingSlot2);
  slot->reset();
  log()->info("[Whisper] Model unloaded");
}

QCoro::Task<> set_whisper_app_handle(State& state, app::Handle& handle) {
  auto pendingStored = state.WHISPER_APP_HANDLE.lock();
  auto stored = co_await std::move(pendingStored);
  *stored = handle;
  log()->info("[Whisper] App handle set");
}

QCoro::Task<WhisperStatus> get_whisper_status(State& state) {
  auto pendingSlot3 = state.WHISPER_MODEL.lock();
  auto slot = co_await std::move(pendingSlot3);
  WhisperStatus status;
  status.is_recording = state.IS_RECORDING.load();
  // The size is filled in only while a model is held; otherwise it stays empty.
  if (*slot) {
    status.model_loaded = true;
    status.model_size = (*slot)->model_size;
  }
  co_return status;
}

}  // namespace whisper
