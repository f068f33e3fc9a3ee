#pragma once
// The speech rig with a test clock for the subtitle loop's four-second cycle, the speech events
// recorded, and helpers to fill the model slots and run commands whose waits are on the clock.
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>

#include "app/program.h"
#include "features/overlay_server/subtitle_state.h"
#include "features/whisper/state.h"
#include "core/async.h"
#include "core/clock.h"
#include "features/overlay_server/state.h"
#include "support/speech_rig.h"
#include "support/support.h"

namespace testing_support {

// Puts a model wrapper into a slot, as a load would. The fake transcriber needs no real model.
inline void fillSlot(whisper::ModelSlot& slot, std::string id, std::shared_ptr<const speech::Model> model = nullptr) {
  run([](whisper::ModelSlot& slot, std::string id, std::shared_ptr<const speech::Model> model) -> QCoro::Task<> {
    auto pendingHeld = slot.lock();
    auto held = co_await std::move(pendingHeld);
    *held = whisper::WhisperModelWrapper{std::move(id), std::move(model)};
  }(slot, std::move(id), std::move(model)));
}

struct SubtitleRig : SpeechRig {
  ~SubtitleRig() {
    // Every loop and dictation task ends before the program they emit through goes.
    whisper.IS_SUBTITLE_MODE = false;
    whisper.SUBTITLE_PAUSED_FOR_DICTATION = false;
    whisper.IS_DICTATION_PROCESSING = false;
    whisper.DICTATION_SESSION_ACTIVE = false;
    // Every dictation capture thread has ended too: one still starting would find the real
    // audio layer once the fake is gone.
    waitUntil([this] {
      clock.advance(std::chrono::seconds(1));
      const auto started =
          count(logs, "[Whisper] Dictation hotkey PRESSED") + count(logs, "[Whisper] Recording started");
      const auto ended =
          count(logs, "[Whisper] Audio capture stopped") + count(logs, "[Whisper] Audio capture error: ");
      return clock.waiting() == 0 && !input->open.load() && ended >= started;
    });
  }

  // What the subtitle overlay shows.
  overlay_server::Subtitles& subtitles() { return *core.record<overlay_server::State>().subtitles; }

  // A command called as the page calls it, with the clock moved on while it waits.
  app::Reply callAdvancing(const std::string& name, const std::string& args = "{}") {
    std::optional<app::Reply> reply;
    core::spawn(
        [](app::Program& c, std::string n, std::string a, std::optional<app::Reply>& out) -> QCoro::Task<> {
          auto calling = c.call(std::move(n), std::move(a));
          out = co_await std::move(calling);
        }(core, name, args, reply),
        "test call");
    waitUntil(
        [&] {
          if (!reply) clock.advance(std::chrono::milliseconds(100));
          return reply.has_value();
        },
        std::chrono::seconds(30));
    if (!reply) throw std::runtime_error(name + " did not answer");
    return *reply;
  }

  // Moves the clock on in steps until pred holds (false after the limit).
  bool advanceUntil(const std::function<bool()>& pred,
                    std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    return waitUntil(
        [&] {
          if (pred()) return true;
          clock.advance(step);
          return false;
        },
        std::chrono::seconds(20));
  }

  std::size_t loopsEnded() const { return count(logs, "[Whisper] Subtitle capture loop ended"); }

  core::TestClock clock;
  SpeechEvents events{
      core.events,
      {"subtitle-loading", "subtitle-started", "subtitle-stopped", "subtitle-model-changed", "subtitle-text",
       "dictation-started", "dictation-processing", "dictation-result", "dictation-error"}};
};

}  // namespace testing_support
