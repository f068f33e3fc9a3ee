/*
 * Feeds sound to the live subtitle loop and follows it from the capture thread through the
 * four-second chunks and the transcriber to the page's events and the overlay's state. Most tests
 * use a fake microphone, a fake transcriber and a clock moved by hand; the two Pulse tests capture
 * from a real sound daemon. Capture runs on its own thread, so a test waits for the stream to
 * start before it feeds samples, and for threads and loops to end after a stop. The last test
 * covers the overlay state alone.
 */
#include <gtest/gtest.h>

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "features/overlay_server/subtitle_state.h"
#include "features/whisper/settings.h"
#include "features/whisper/state.h"
#include "features/whisper/subtitles.h"
#include "fakes/model_hub/server.h"
#include "platform/audio_input.h"
#include "support/pulse_rig.h"
#include "support/subtitle_rig.h"

using core::json::Json;
using testing_support::call;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

using Events = std::vector<std::string>;

TEST(LiveSubtitles, EveryFourSecondsAChunkLoudEnoughBecomesACaptionForThePageAndTheOverlay) {
  testing_support::SubtitleRig rig;
  // A filled slot spares the start from loading a model, so no "subtitle-loading" event comes
  // first.
  testing_support::fillSlot(rig.whisper.SUBTITLE_MODEL, "tiny");
  EXPECT_EQ(call(rig.core, "start_subtitle_mode").json, "null");
  // Taking the events also empties the list, so each later comparison sees just what came since.
  EXPECT_EQ(rig.events.take(), Events{"subtitle-started"}) << "a loaded model is used as it is";
  EXPECT_EQ(call(rig.core, "is_subtitle_mode_active").json, "true");
  // The stream is opened on another thread; samples fed before it runs would have nowhere to go.
  ASSERT_TRUE(waitUntil([&] { return rig.input->started.load(); }));
  // Comes once, ahead of the first four-second wait, so that each step of 4000 ms below ends
  // exactly one cycle.
  rig.clock.advance(200ms);

  // The text "never" marks rows whose sound must not reach the transcriber: if it did, that word
  // would turn up as a caption.
  struct Cycle {
    const char* name;
    std::vector<float> stereo;
    std::vector<std::string> segments;
    bool transcribed;
    std::string caption;  // empty: none sent, the overlay keeps what it had
  };
  // The gate lets 0.01 itself through and holds back 0.0099, whatever the sign. Segments are
  // joined with a space and trimmed, so "  Hello" and "there  " give "Hello there", and a text of
  // spaces alone gives no caption.
  const Cycle cycles[] = {
      {"nothing recorded", {}, {"never"}, false, ""},
      {"peak just below the gate", {0.0099f, 0.0099f, -0.0099f, -0.0099f}, {"never"}, false, ""},
      {"peak at the gate", {0.01f, 0.01f, 0.0f, 0.0f}, {"  Hello", "there  "}, true, "Hello there"},
      {"only spaces", {0.5f, 0.3f}, {"   "}, true, ""},
      {"the same caption again", {0.5f, 0.3f}, {"Hello there"}, true, "Hello there"},
  };
  std::uint64_t lastStamp = 0;
  for (const auto& c : cycles) {
    SCOPED_TRACE(c.name);
    // The call counter runs on over all rows, so each row compares with its own starting value.
    const int callsBefore = rig.transcriberLog->calls;
    // Set before the clock moves, as the transcriber may run as soon as the cycle ends.
    rig.transcriberLog->segments = c.segments;
    if (!c.stereo.empty()) rig.input->feed(c.stereo);
    rig.clock.advance(4000ms);
    // Both conditions are needed: the call shows that the chunk was transcribed, the waiting loop
    // that the cycle is over and the next one can be timed. A chunk that is skipped brings the
    // loop back to its wait without a pause.
    if (c.transcribed)
      ASSERT_TRUE(waitUntil([&] { return rig.clock.waiting() == 1 && rig.transcriberLog->calls > callsBefore; }));
    else ASSERT_EQ(rig.clock.waiting(), 1u);
    if (!c.caption.empty()) {
      ASSERT_TRUE(waitUntil([&] { return rig.events.has("subtitle-text " + c.caption); }));
    }
    EXPECT_EQ(rig.transcriberLog->calls, callsBefore + (c.transcribed ? 1 : 0));
    if (c.transcribed) {
      // The transcriber is given the device's own rate; nothing is resampled before it.
      EXPECT_EQ(rig.transcriberLog->rate, 48000u);
    }
    const auto state = rig.subtitles().snapshot();
    if (c.caption.empty()) {
      EXPECT_EQ(rig.events.take(), Events{});
      // An unchanged stamp shows that the overlay's state was not written at all, not even with
      // the same text.
      EXPECT_EQ(state.timestamp, lastStamp);
    } else {
      EXPECT_EQ(rig.events.take(), Events{"subtitle-text " + c.caption});
      EXPECT_EQ(state.text, c.caption);
      EXPECT_GT(state.timestamp, lastStamp) << "a repeated caption is stamped again";
      EXPECT_TRUE(rig.logs.contains("[Whisper] Subtitle: \"" + c.caption + "\""));
      lastStamp = state.timestamp;
    }
  }
  // The pair 0.5 and 0.3 averages to 0.4. A single sample also shows that a chunk holds nothing
  // left over from earlier cycles.
  EXPECT_EQ(rig.transcriberLog->samples, (std::vector<float>{0.4f})) << "stereo is mixed to mono";

  // With the model gone the chunk is dropped with a log line and the loop goes on.
  testing_support::run([](whisper::ModelSlot& held) -> QCoro::Task<> {
    // Empties the slot under its lock, as the loop takes the same model from another task.
    auto pendingSlot = held.lock();
    auto slot = co_await std::move(pendingSlot);
    slot->reset();
  }(rig.whisper.SUBTITLE_MODEL));
  // Well above the gate, so that the chunk gets as far as looking for the model.
  rig.input->feed({0.5f, 0.5f});
  rig.clock.advance(4000ms);
  ASSERT_TRUE(waitUntil(
      [&] { return rig.logs.contains("[Whisper] Subtitle transcription error: Subtitle model not loaded"); }));
  EXPECT_TRUE(whisper::is_subtitle_mode_active(rig.whisper));

  EXPECT_EQ(call(rig.core, "stop_subtitle_mode").json, "null");
  EXPECT_EQ(rig.events.take(), Events{"subtitle-stopped"});
  ASSERT_TRUE(waitUntil([&] { return !rig.input->open.load(); })) << "the capture thread closes its stream";
  // The loop may still be in its four-second wait when subtitles stop. Moving the clock past it
  // lets the loop wake, see the stop and end.
  rig.clock.advance(4000ms);
  ASSERT_TRUE(waitUntil([&] { return rig.loopsEnded() == 1; }));
  EXPECT_EQ(rig.clock.waiting(), 0u);
}

TEST(LiveSubtitles, StartStopAndModelSwitchesSendTheirEventsInOrder) {
  testing_support::SubtitleRig rig;
  // Holds the tiny model alone, so switching to base.en has to fail.
  fakes::ModelHub hub;
  setenv("CORVULINE_MODEL_HUB_URL", hub.url().c_str(), 1);
  hub.publishFolder("openai/whisper-tiny", testing_support::testModel("en-f16").string());

  // The rows share one program and build on each other: which model is loaded, which size is saved
  // and whether subtitles run all carry over. Their order must not change.
  const struct {
    const char* name;
    const char* command;
    const char* args;
    const char* reply;  // the start of the answer's JSON
    Events events;
    bool activeAfter;
  } steps[] = {
      {"switch while off: saved, nothing loaded",
       "set_subtitle_model",
       R"({"modelSize":"tiny"})",
       "null",
       {"subtitle-model-changed tiny"},
       false},
      {"first start loads the saved size",
       "start_subtitle_mode",
       "{}",
       "null",
       {"subtitle-loading Loading tiny model for subtitles...", "subtitle-started"},
       true},
      {"start while running", "start_subtitle_mode", "{}", "null", {}, true},
      {"stop", "stop_subtitle_mode", "{}", "null", {"subtitle-stopped"}, false},
      {"stop while off", "stop_subtitle_mode", "{}", "null", {}, false},
      {"restart keeps the model", "start_subtitle_mode", "{}", "null", {"subtitle-started"}, true},
      {"switch while running",
       "set_subtitle_model",
       R"({"modelSize":"tiny"})",
       "null",
       {"subtitle-loading Loading tiny model...", "subtitle-started", "subtitle-model-changed tiny"},
       true},
      {"failed switch",
       "set_subtitle_model",
       R"({"modelSize":"base.en"})",
       R"("Failed to load subtitle model: )",
       {"subtitle-loading Loading base.en model...", "subtitle-stopped"},
       false},
      {"a start after the failure loads the saved size and fails the same way",
       "start_subtitle_mode",
       "{}",
       R"("Failed to load subtitle model: )",
       {"subtitle-loading Loading base.en model for subtitles..."},
       false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    auto reply = rig.callAdvancing(s.command, s.args);
    EXPECT_TRUE(reply.json.starts_with(s.reply)) << reply.json;
    // The expected reply doubles as the expected result: "null" is success, anything else an error
    // text.
    EXPECT_EQ(reply.ok, std::string(s.reply) == "null");
    // A switch while running loads again even for the same size and sends "subtitle-started" anew.
    // A failed one ends with "subtitle-stopped" and no "subtitle-model-changed".
    EXPECT_EQ(rig.events.take(), s.events);
    EXPECT_EQ(whisper::is_subtitle_mode_active(rig.whisper), s.activeAfter);
  }
  // The size is saved before loading is tried, which is why the start after the failed switch asks
  // for base.en again.
  EXPECT_EQ(whisper::get_whisper_settings()->subtitle_model_size, "base.en") << "the failed size stays saved";
  unsetenv("CORVULINE_MODEL_HUB_URL");

  // Every switch and stop left no loop behind.
  rig.clock.advance(5000ms);
  ASSERT_TRUE(waitUntil([&] { return rig.clock.waiting() == 0; }));
  // Three loops ran: from the first start, the restart and the switch while running. The failed
  // start made none.
  EXPECT_EQ(rig.loopsEnded(), 3u);
}

TEST(LiveSubtitles, AMicrophoneStreamThatEndsIsOpenedAgainOrSubtitlesStopSayingWhy) {
  testing_support::SubtitleRig rig;
  testing_support::fillSlot(rig.whisper.SUBTITLE_MODEL, "tiny");
  EXPECT_EQ(call(rig.core, "start_subtitle_mode").json, "null");
  EXPECT_EQ(rig.events.take(), Events{"subtitle-started"});
  ASSERT_TRUE(waitUntil([&] { return rig.input->started.load(); }));
  // Reports the error as the audio host would, from outside the capture thread and under the
  // input's lock.
  auto endStream = [&] {
    std::lock_guard lk(rig.input->mutex);
    rig.input->error("the input stream stopped");
  };

  // The sound server went away and is back: a new stream, and captions go on.
  endStream();
  // A second opening alone is not enough: the new stream must also be running before samples are
  // fed to it.
  ASSERT_TRUE(rig.advanceUntil([&] { return rig.input->opened.load() == 2 && rig.input->started.load(); }));
  rig.transcriberLog->segments = {"still here"};
  rig.input->feed({0.5f, 0.3f});
  ASSERT_TRUE(rig.advanceUntil([&] { return rig.events.has("subtitle-text still here"); }));
  EXPECT_TRUE(whisper::is_subtitle_mode_active(rig.whisper));

  // It stays away: each try fails, then subtitles stop, and the page is told why.
  rig.input->openError = "the device is gone";
  // With openError set, the attempts to reopen fail from here on. They are spaced on the clock, so
  // it has to be moved until the program gives up.
  endStream();
  ASSERT_TRUE(rig.advanceUntil([&] { return rig.events.hasStartingWith("subtitle-stopped"); }, 500ms));
  // The reason travels as the event's payload; a stop asked for by the user sends the bare event.
  EXPECT_TRUE(
      rig.events.has("subtitle-stopped The microphone stopped and could not be opened again: the device is gone"));
  EXPECT_FALSE(whisper::is_subtitle_mode_active(rig.whisper));
  // Counts streams that did open: the first one and the one reopened after the first failure.
  EXPECT_EQ(rig.input->opened.load(), 2) << "every try after the first reopening failed";
  ASSERT_TRUE(rig.advanceUntil([&] { return rig.loopsEnded() == 1; }));
}

TEST(LiveSubtitles, StoppingEndsADictationRecordingAndWithoutAMicrophoneStartingStillSucceeds) {
  testing_support::SubtitleRig rig;
  rig.input->present = false;
  testing_support::fillSlot(rig.whisper.SUBTITLE_MODEL, "tiny");
  EXPECT_EQ(call(rig.core, "start_subtitle_mode").json, "null");
  EXPECT_EQ(rig.events.take(), Events{"subtitle-started"});
  ASSERT_TRUE(waitUntil([&] { return rig.logs.contains("[Whisper] No input device for subtitles"); }));
  // 200 + 2 × 4000 = 8200 ms, long enough for two whole cycles.
  rig.clock.advance(8200ms);
  EXPECT_EQ(rig.events.take(), Events{}) << "no caption ever follows";

  // Set by hand, with no real recording behind it. Stopping active subtitles must clear the flag.
  rig.whisper.IS_RECORDING = true;
  call(rig.core, "stop_subtitle_mode");
  EXPECT_FALSE(rig.whisper.IS_RECORDING.load());
  // Subtitles are off by now, so this second stop has to return before it touches the flag.
  rig.whisper.IS_RECORDING = true;
  call(rig.core, "stop_subtitle_mode");
  EXPECT_TRUE(rig.whisper.IS_RECORDING.load()) << "a stop while off leaves a recording alone";
  rig.whisper.IS_RECORDING = false;
}

TEST(PulseSubtitles, TheDefaultSourceIsChunkedMonoAtTheDeviceRate) {
  testing_support::SubtitleRig rig;
  // Replaces the rig's fake audio host with the real one until the test ends.
  platform::audio::ScopedHost real(platform::audio::portAudioHost());
  // PortAudio looks for its sound server when it starts, so one started earlier in this process
  // would not know the private daemon made below.
  if (platform::audio::portAudioStarted()) GTEST_SKIP() << testing_support::kOwnProcess;
  // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the process.
  // Ignored, it becomes a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  testing_support::PrivatePulse pulse(rig.home.path());
  if (!pulse.running) GTEST_SKIP() << "pulseaudio is not installed or did not start";
  // Asked after the daemon is up, so that its source is the default input.
  auto device = platform::audio::host()->defaultInput();
  ASSERT_NE(device, nullptr);
  const auto config = device->defaultConfig();
  ASSERT_TRUE(config) << config.error().text;

  // Shared with the tone thread and declared before it, so that it outlives the thread.
  std::atomic<bool> writing{true};
  std::thread tone([&] { testing_support::writeTone(pulse.fifo, writing); });
  // Ended on every way out: a failed assertion returns early, and a thread left running ends the
  // whole test program.
  const auto stopTone = qScopeGuard([&] {
    // The flag must fall before the join, or the join would wait for a thread that is still
    // writing.
    writing = false;
    tone.join();
  });
  testing_support::fillSlot(rig.whisper.SUBTITLE_MODEL, "tiny");
  rig.transcriberLog->segments = {"a tone"};
  EXPECT_EQ(call(rig.core, "start_subtitle_mode").json, "null");
  ASSERT_TRUE(waitUntil([&] { return rig.logs.contains("[Whisper] Audio capture thread started (persistent)"); }));
  // The clock moves a second at a time while the daemon plays in real time.
  ASSERT_TRUE(rig.advanceUntil([&] { return rig.events.has("subtitle-text a tone"); }, 1000ms));
  // Compared with the device's own configuration, as a real source need not run at the fake one's
  // 48000.
  EXPECT_EQ(rig.transcriberLog->rate, config->rate);
  const auto& samples = rig.transcriberLog->samples;
  ASSERT_FALSE(samples.empty());
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  // Averaging two equal channels keeps the tone at 0.5, where adding them would give 1.0. The
  // margin allows for the daemon's handling of the sound.
  EXPECT_NEAR(peak, 0.5f, 0.05f) << "the tone's level, mixed to mono";
  EXPECT_EQ(rig.subtitles().snapshot().text, "a tone");

  call(rig.core, "stop_subtitle_mode");
  ASSERT_TRUE(waitUntil([&] { return rig.logs.contains("[Whisper] Audio capture thread stopped"); }));
}

TEST(PulseSubtitles, CaptionsGoOnAfterTheSoundServerIsKilledAndStartedAgain) {
  testing_support::SubtitleRig rig;
  platform::audio::ScopedHost real(platform::audio::portAudioHost());
  if (platform::audio::portAudioStarted()) GTEST_SKIP() << testing_support::kOwnProcess;
  std::signal(SIGPIPE, SIG_IGN);
  testing_support::PrivatePulse pulse(rig.home.path());
  if (!pulse.running) GTEST_SKIP() << "pulseaudio is not installed or did not start";

  std::atomic<bool> writing{true};
  // Held by pointer because the tone is stopped and started again as a new thread.
  std::unique_ptr<std::thread> tone;
  // The flag has to be raised first; a new thread that found it down would stop at once.
  auto play = [&] {
    writing = true;
    tone = std::make_unique<std::thread>([&] { testing_support::writeTone(pulse.fifo, writing); });
  };
  // Can be called with no tone playing, so the scope guard may run it whether or not the test got
  // as far as starting one.
  auto silence = [&] {
    writing = false;
    if (tone) tone->join();
    tone.reset();
  };
  const auto stopTone = qScopeGuard(silence);
  play();
  testing_support::fillSlot(rig.whisper.SUBTITLE_MODEL, "tiny");
  rig.transcriberLog->segments = {"before"};
  EXPECT_EQ(call(rig.core, "start_subtitle_mode").json, "null");
  ASSERT_TRUE(rig.advanceUntil([&] { return rig.events.has("subtitle-text before"); }, 1000ms));

  // The writer is stopped before its reader is killed, so it is not left busy with a pipe that
  // nobody reads.
  silence();
  pulse.kill();
  ASSERT_TRUE(pulse.start());
  // What comes next is heard through the microphone opened again, not taken from what the first
  // stream had captured before the server went.
  ASSERT_TRUE(rig.advanceUntil(
      [&] {
        // Giving up ends the wait as well, so a failed reopening shows at once instead of using up
        // the time limit.
        return rig.logs.contains("[Whisper] The microphone is open again") ||
               rig.events.hasStartingWith("subtitle-stopped");
      },
      1000ms));
  play();
  // Changed once the microphone is open again, so the caption "after" can come just from a chunk
  // transcribed after the restart.
  rig.transcriberLog->segments = {"after"};
  ASSERT_TRUE(rig.advanceUntil(
      [&] { return rig.events.has("subtitle-text after") || rig.events.hasStartingWith("subtitle-stopped"); }, 1000ms));
  EXPECT_TRUE(rig.events.has("subtitle-text after")) << "the microphone was opened again";
  EXPECT_TRUE(whisper::is_subtitle_mode_active(rig.whisper));

  call(rig.core, "stop_subtitle_mode");
  // One line for the capture that the killed server ended and one for the reopened capture that
  // this stop ends.
  ASSERT_TRUE(waitUntil([&] { return rig.count(rig.logs, "[Whisper] Audio capture thread stopped") == 2; }));
}

TEST(SubtitleOverlayState, StartsAtTheDefaultsAndKeepsTheOpacityWithinRange) {
  testing_support::SubtitleRig rig;
  // Compared as text, so the order of the keys and the form of the numbers are part of what the
  // overlay page receives.
  EXPECT_EQ(overlay_server::get_subtitle_state_json(rig.subtitles()),
            R"({"backgroundColor":"#000000","backgroundEnabled":true,"backgroundOpacity":0.75,)"
            R"("style":"default","text":"","timestamp":0})");

  // The style is kept as given, with no check against a list of known names; the same goes for the
  // colour below.
  EXPECT_EQ(call(rig.core, "set_subtitle_style", R"({"style":"rainbow"})").json, "null");
  const struct {
    double opacity;
    const char* written;
  } opacities[] = {{1.5, "1.0"}, {-0.2, "0.0"}, {0.4, "0.4"}};
  // Values are clamped to 0 through 1: 1.5 becomes 1.0, -0.2 becomes 0.0 and 0.4 stays. The
  // timestamp remains 0, because changing the look does not stamp a caption.
  for (const auto& o : opacities) {
    const auto args = core::json::dump(Json{{"enabled", false}, {"opacity", o.opacity}, {"color", "not a colour"}});
    EXPECT_EQ(call(rig.core, "set_subtitle_background", args).json, "null");
    EXPECT_EQ(overlay_server::get_subtitle_state_json(rig.subtitles()),
              std::string(R"({"backgroundColor":"not a colour","backgroundEnabled":false,"backgroundOpacity":)") +
                  o.written + R"(,"style":"rainbow","text":"","timestamp":0})");
  }
  // An opacity of the wrong type fails the command instead of falling back to a default.
  EXPECT_FALSE(call(rig.core, "set_subtitle_background", R"({"enabled":true,"opacity":"high","color":"#fff"})").ok);

  // Even an empty caption is stamped, which lets the overlay tell a cleared text from no news.
  overlay_server::set_subtitle_text_only(rig.subtitles(), "");
  const auto first = rig.subtitles().snapshot();
  overlay_server::set_subtitle_text_only(rig.subtitles(), "");
  const auto second = rig.subtitles().snapshot();
  EXPECT_GT(first.timestamp, 1'700'000'000'000u) << "milliseconds since 1970";
  // Two calls can fall within one millisecond, so the clock's time alone will not do: the new
  // stamp has to be pushed past the last one.
  EXPECT_GT(second.timestamp, first.timestamp) << "even within the same millisecond";
  EXPECT_EQ(second.style, "rainbow") << "a caption leaves the look alone";
}

}  // namespace
