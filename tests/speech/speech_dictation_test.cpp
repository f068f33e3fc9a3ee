/*
 * Follows a dictation from the key press through recording, level check and transcription to the
 * paste, a voice command or an error, and does the same for the record button, the hotkey commands
 * and the sounds. DictationRig adds the press-feed-release sequence and a wait that moves the fake
 * clock until the result is out. Events, sounds, logs and transcriber calls gather in the rig and
 * are compared after each run. Event lists are taken between dictations because finished() looks
 * for a result event, and an old one would end its wait too early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "app/focus_mode.h"
#include "features/obs/connection.h"
#include "features/whisper/dictation.h"
#include "features/whisper/output.h"
#include "features/whisper/state.h"
#include "features/whisper/settings.h"
#include "features/whisper/subtitles.h"
#include "features/whisper/voice_match.h"
#include "fakes/obs/server.h"
#include "platform/paste.h"
#include "peers/obs/state.h"
#include "support/focus_support.h"
#include "support/subtitle_rig.h"

using core::json::Json;
using testing_support::call;
using testing_support::waitUntil;
using platform::sounds::Sound;
using namespace std::chrono_literals;

namespace {

using Events = std::vector<std::string>;

// A second of speech-level stereo input.
std::vector<float> speech() {
  // Both channels carry the same value, so mixing to mono keeps the level: peak 0.3 and, for a
  // sine, an rms of 0.3 divided by the square root of 2, or 0.2121.
  std::vector<float> stereo;
  for (int i = 0; i < 48000; ++i) {
    const float s = 0.3f * static_cast<float>(std::sin(i * 0.05));
    stereo.push_back(s);
    stereo.push_back(s);
  }
  return stereo;
}

struct DictationRig : testing_support::SubtitleRig {
  // Holds the key, feeds the input until the recording has some of it (the capture may open its
  // stream a moment after the press), lets go.
  void dictate(const std::vector<float>& stereo) {
    // Pressing comes first because it sets the flag and opens the stream; input fed before started
    // is true would not be recorded.
    whisper::handle_dictation_pressed(whisper, core.handle);
    ASSERT_TRUE(waitUntil([&] { return whisper.IS_RECORDING.load() && input->started.load(); }));
    // An empty input is how a test asks for a recording with nothing in it: the key is released as
    // soon as the stream has started.
    if (!stereo.empty()) {
      ASSERT_TRUE(waitUntil([&] {
        // Fed again on each look, since a chunk that finds the buffer locked is dropped. The
        // recording may therefore hold several copies, and tests check its length only as a
        // multiple of one.
        input->feed(stereo);
        auto buffer = whisper.AUDIO_BUFFER.try_lock();
        return buffer && !buffer->empty();
      }));
    }
    whisper::handle_dictation_released(whisper, core.handle);
  }
  // Moves the clock on until the dictation has ended and its sound (if any) was started.
  bool finished(std::size_t sounds = 0) {
    return advanceUntil([&] {
      // The flags alone do not prove the end, because both can be clear before processing has
      // begun; the result or error event settles it. The sound count is the total since the rig
      // was made, not that of one dictation, so a second successful run waits for 4.
      return !whisper.IS_DICTATION_PROCESSING.load() && !whisper.IS_RECORDING.load() &&
             (events.hasStartingWith("dictation-result") || events.hasStartingWith("dictation-error")) &&
             this->sounds().size() >= sounds;
    });
  }
};

TEST(Dictation, PressSpeakReleaseTranscribesPastesAndPops) {
  DictationRig rig;
  testing_support::fillSlot(rig.whisper.WHISPER_MODEL, "tiny");
  // Joined with a space and trimmed at the ends, these give "Hello world".
  rig.transcriberLog->segments = {" Hello", "world "};
  rig.dictate(speech());
  ASSERT_TRUE(rig.finished(2));
  EXPECT_EQ(rig.events.take(), (Events{"dictation-started", "dictation-processing", "dictation-result Hello world"}));
  EXPECT_EQ(rig.sounds(), (std::vector{std::pair(Sound::Tink, 1.0), std::pair(Sound::Pop, 1.0)}));
  // Each feed is 48000 frames and becomes 48000 mono samples, however often dictate() had to
  // repeat it.
  EXPECT_EQ(rig.transcriberLog->samples.size() % 48000, 0u) << "whole chunks of the input";
  EXPECT_EQ(rig.transcriberLog->rate, 48000u);
  EXPECT_EQ(rig.transcriberLog->calls, 1) << "the transcription begun as the key came up is the one taken";
  EXPECT_TRUE(rig.logs.contains("[Whisper] Dictation hotkey PRESSED - recording started immediately"));
  EXPECT_TRUE(rig.logs.contains("[Whisper] Audio level: rms=0.2121, peak=0.3000"));
  EXPECT_TRUE(rig.logs.contains("[Whisper] Pasting text to active field: Hello world"));
  // The test program has no windowed application, so no clipboard: nothing is typed.
  EXPECT_TRUE(rig.logs.contains("[Whisper] Failed to set clipboard: the clipboard needs the windowed application"));
  // The session stays open after the dictation has ended; the hotkey test shows what closes it.
  EXPECT_TRUE(rig.whisper.DICTATION_SESSION_ACTIVE.load());

  // A release with nothing recording only logs.
  whisper::handle_dictation_released(rig.whisper, rig.core.handle);
  // The second match is this release; the first came from dictate(). No event follows, so the user
  // sees nothing of it.
  ASSERT_TRUE(waitUntil([&] { return rig.count(rig.logs, "RELEASED - stopping and transcribing") == 2; }));
  EXPECT_EQ(rig.events.take(), Events{});
}

TEST(Dictation, SamplesThatLandDuringTheTailAreTranscribedToo) {
  DictationRig rig;
  testing_support::fillSlot(rig.whisper.WHISPER_MODEL, "tiny");
  rig.transcriberLog->segments = {"every word"};
  rig.dictate(speech());
  // The transcription begun on what the recording held at the release has started; then the chunk
  // that was being appended at that moment lands, before the tail ends.
  ASSERT_TRUE(waitUntil([&] {
    // The transcriber may be running on another thread, so its log is read under its mutex.
    std::lock_guard lk(rig.transcriberLog->mutex);
    return rig.transcriberLog->calls == 1;
  }));
  std::size_t recorded = 0;
  {
    // The waits so far have not moved the fake clock; only finished() does. That keeps the tail
    // from ending before these samples are in.
    auto buffer = rig.whisper.AUDIO_BUFFER.try_lock();
    ASSERT_TRUE(buffer);
    // Stands for a late chunk: 480 samples are 10 ms at 48000 Hz.
    buffer->insert(buffer->end(), 480, 0.25f);
    recorded = buffer->size();
  }
  ASSERT_TRUE(rig.finished(2));
  EXPECT_EQ(rig.events.take(), (Events{"dictation-started", "dictation-processing", "dictation-result every word"}));
  // The recording had grown since the first call, so its text is dropped and the longer copy is
  // transcribed; without growth the first call is enough, as in the test before.
  EXPECT_EQ(rig.transcriberLog->calls, 2);
  EXPECT_EQ(rig.transcriberLog->samples.size(), recorded) << "the copy after the tail is what counts";
  // Logged once although the transcriber ran twice: the early run leaves no start line.
  EXPECT_EQ(rig.count(rig.logs, "[Whisper] Starting transcription..."), 1u);
}

TEST(Dictation, SilenceGivesAnEmptyResultWithoutPasteOrSoundAndAnEmptyRecordingAnError) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::vector<float> samples;
    bool silent;
  } levels[] = {
      {std::vector<float>(1000, 0.0f), true},
      {std::vector<float>(1000, 0.0099f), true},
      {std::vector<float>(1000, 0.01f), false},  // rms exactly at the limit
      {[] {
         std::vector<float> v(1000, 0.0046281f);  // rms 0.005 with one sample of 0.06
         v[500] = 0.06f;
         return v;
       }(),
       false},
  };
  // Either measure can make a recording count as speech. An rms of 0.0099 is below the limit of
  // 0.01 and silent, while the last case has an rms of only 0.005 and still passes because of its
  // single peak of 0.06.
  for (const auto& l : levels)
    EXPECT_EQ(whisper::audio_level(l.samples).silent(), l.silent) << whisper::audio_level(l.samples).rms;
  EXPECT_NEAR(whisper::audio_level(levels[3].samples).rms, 0.005f, 1e-5f);
  // The peak is the largest size without sign, and a NaN neither becomes the peak nor hides the
  // samples after it.
  EXPECT_EQ(whisper::audio_level(std::vector<float>{0.049f, nan, -0.02f}).peak, 0.049f) << "the peak skips a NaN";

  DictationRig rig;
  testing_support::fillSlot(rig.whisper.WHISPER_MODEL, "tiny");
  // A constant 0.001 is far below both limits, yet the recording is not empty, so this ends as
  // silence and not as an error.
  rig.dictate(std::vector<float>(2000, 0.001f));
  // Waits for one sound only: the Tink of the press. A silent result has no Pop.
  ASSERT_TRUE(rig.finished(1));
  EXPECT_EQ(rig.events.take(), (Events{"dictation-started", "dictation-processing", "dictation-result "}));
  // The early transcription at the release is held back by the same level check, so the model is
  // never asked.
  EXPECT_EQ(rig.transcriberLog->calls, 0);
  EXPECT_TRUE(rig.logs.contains("[Whisper] Below speech threshold \u2014 treating as silence, skipping transcription"));
  EXPECT_FALSE(rig.logs.contains("Pasting text"));

  // With no samples at all the outcome is an error event, not an empty result.
  rig.dictate({});
  ASSERT_TRUE(rig.finished(2));
  EXPECT_EQ(rig.events.take(),
            (Events{"dictation-started", "dictation-processing", "dictation-error No audio captured"}));
  // Two presses, two Tinks; neither run reached the Pop.
  EXPECT_EQ(rig.sounds(), (std::vector{std::pair(Sound::Tink, 1.0), std::pair(Sound::Tink, 1.0)}));
}

TEST(Dictation, AVoiceCommandAfterTheWakeWordRunsInsteadOfThePasteAndAnythingElseIsPasted) {
  fakes::FakeObs obs;
  obs.scenes = {"Main", "BRB"};
  obs.programScene = "Main";
  DictationRig rig;
  std::atomic<int> tones{0};
  // Counts the confirmation tone instead of playing it, for as long as this object lives.
  whisper::ScopedConfirmationTone tone(rig.whisper, [&] { ++tones; });
  whisper::WhisperSettings settings;
  settings.voice_commands_enabled = true;
  // Commands are off unless the settings say otherwise, so this and the command list must be
  // stored before the first dictation.
  ASSERT_TRUE(whisper::save_whisper_settings(settings));
  ASSERT_TRUE(
      call(
          rig.core, "save_whisper_voice_commands",
          R"({"commands":[{"id":"1","trigger":"switch to BRB","actionType":"switch_scene","actionValue":"BRB","enabled":true}]})")
          .ok);
  // The scene switch needs a live connection, so OBS is connected before anything is dictated.
  ASSERT_TRUE(rig.callAdvancing("connect_obs", core::json::dump(Json{{"config", obs.config()}})).ok);
  testing_support::fillSlot(rig.whisper.WHISPER_MODEL, "tiny");

  // The wake words, a comma and the trigger: the full stop at the end does not keep the trigger
  // from matching.
  rig.transcriberLog->segments = {"Hey stream, switch to BRB."};
  rig.dictate(speech());
  ASSERT_TRUE(rig.finished(2));
  EXPECT_EQ(rig.events.take(),
            (Events{"dictation-started", "dictation-processing", "dictation-result Hey stream, switch to BRB."}));
  // The command ran in place of the paste, but the result event still carries the whole spoken
  // text.
  EXPECT_EQ(obs.programScene, "BRB");
  EXPECT_EQ(tones.load(), 1);
  EXPECT_FALSE(rig.logs.contains("Pasting text"));

  // Set back by hand, so that a second switch, which must not happen, would be seen.
  obs.programScene = "Main";
  // The comma inside the wake words is enough to break the match, and the text is treated as
  // ordinary dictation.
  rig.transcriberLog->segments = {"Hey, stream, switch to BRB."};
  rig.dictate(speech());
  ASSERT_TRUE(rig.finished(4));
  EXPECT_EQ(rig.events.take(),
            (Events{"dictation-started", "dictation-processing", "dictation-result Hey, stream, switch to BRB."}));
  EXPECT_TRUE(rig.logs.contains("[Whisper] Pasting text to active field: Hey, stream, switch to BRB."));
  EXPECT_EQ(obs.programScene, "Main");
  // Still 1 from the first dictation: pasted text gives no confirmation tone.
  EXPECT_EQ(tones.load(), 1);
  // Ends the connection while both the core and the fake server are still alive.
  testing_support::run(obs::disconnect_obs(rig.core.record<obs::SharedState>()));
}

TEST(Dictation, WithoutAModelThePressEndsInAnErrorAndTheReleaseDoesNothing) {
  DictationRig rig;
  whisper::handle_dictation_pressed(rig.whisper, rig.core.handle);
  // The error comes from the press, before any release, so the user learns at once that nothing is
  // being recorded.
  ASSERT_TRUE(waitUntil([&] { return rig.events.has("dictation-error Model not loaded"); }));
  whisper::handle_dictation_released(rig.whisper, rig.core.handle);
  ASSERT_TRUE(waitUntil([&] { return rig.logs.contains("RELEASED - stopping and transcribing"); }));
  // Exactly one error: the release that follows finds no recording and adds no event of its own.
  EXPECT_EQ(rig.events.take(), (Events{"dictation-started", "dictation-error Model not loaded"}));
  EXPECT_FALSE(rig.whisper.IS_RECORDING.load());
  EXPECT_TRUE(rig.logs.contains("[Whisper] Model not loaded - will fail on transcribe"));
  // The press still gives its sound.
  ASSERT_TRUE(waitUntil([&] { return rig.logs.contains("[Whisper] Playing system sound: Tink"); }));
  EXPECT_EQ(rig.sounds(), (std::vector{std::pair(Sound::Tink, 1.0)}));
}

TEST(Dictation, TheRecordButtonRecordsAndAnswersTheTextWithoutPasting) {
  DictationRig rig;
  // The model is checked when recording starts, so the user is told before speaking and not after.
  EXPECT_EQ(rig.callAdvancing("start_dictation_recording").json,
            R"("Whisper model not loaded. Please load a model first.")");
  EXPECT_EQ(rig.callAdvancing("stop_dictation_recording").json, R"("Not recording")");
  testing_support::fillSlot(rig.whisper.WHISPER_MODEL, "tiny");
  rig.transcriberLog->segments = {"Typed", "by voice"};

  EXPECT_EQ(rig.callAdvancing("start_dictation_recording").json, "null");
  // The refused second start leaves the running recording alone; the stop below still returns its
  // text.
  EXPECT_EQ(rig.callAdvancing("start_dictation_recording").json, R"("Already recording")");
  ASSERT_TRUE(waitUntil([&] { return rig.input->started.load(); }));
  rig.input->feed({0.001f, 0.001f});  // quiet: this path has no silence gate
  EXPECT_EQ(rig.callAdvancing("stop_dictation_recording").json, R"("Typed by voice")");
  // One stereo pair was fed, so one mono sample was captured.
  EXPECT_TRUE(rig.logs.contains("[Whisper] Recording stopped, 1 samples captured at 48000Hz"));
  // The answer can arrive before the stream has closed, and the next start should not meet the old
  // stream.
  ASSERT_TRUE(waitUntil([&] { return !rig.input->open.load(); }));

  EXPECT_EQ(rig.callAdvancing("start_dictation_recording").json, "null");
  ASSERT_TRUE(waitUntil([&] { return rig.input->started.load(); }));
  EXPECT_EQ(rig.callAdvancing("stop_dictation_recording").json, R"("No audio captured")");
  ASSERT_TRUE(waitUntil([&] { return !rig.input->open.load(); }));
  // This way of recording answers its caller directly: no dictation events, no sounds and no
  // paste.
  EXPECT_EQ(rig.events.take(), Events{});
  EXPECT_TRUE(rig.sounds().empty());
  EXPECT_FALSE(rig.logs.contains("Pasting text"));
}

TEST(Dictation, DuringSubtitlesPausesAndResumesThemSilentlyLeavingOneLoop) {
  DictationRig rig;
  testing_support::fillSlot(rig.whisper.WHISPER_MODEL, "tiny");
  testing_support::fillSlot(rig.whisper.SUBTITLE_MODEL, "tiny");
  // Subtitles run before the first press, so each dictation has something to pause.
  call(rig.core, "start_subtitle_mode");
  EXPECT_EQ(rig.events.take(), Events{"subtitle-started"});
  rig.transcriberLog->segments = {"spoken"};

  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    rig.dictate(speech());
    // Sounds add up over the rounds at two each, a Tink and a Pop: the third round waits for six.
    ASSERT_TRUE(rig.finished(2 * static_cast<std::size_t>(n)));
    EXPECT_EQ(rig.events.take(), (Events{"dictation-started", "dictation-processing", "dictation-result spoken"}));
    // The mode is on again and the pause mark cleared after each round; a mark left behind would
    // belong to a pause that is already over.
    EXPECT_TRUE(rig.whisper.IS_SUBTITLE_MODE.load());
    EXPECT_FALSE(rig.whisper.SUBTITLE_PAUSED_FOR_DICTATION.load());
  }
  EXPECT_EQ(rig.count(rig.logs, "[Whisper] Pausing subtitles for dictation"), 5u);
  EXPECT_EQ(rig.count(rig.logs, "[Whisper] Resuming subtitles after dictation"), 5u);

  // The five paused runs end at their next look; the last one started goes on alone.
  ASSERT_TRUE(rig.advanceUntil([&] { return rig.loopsEnded() == 5; }));
  // Time passes well beyond the point where the paused loops ended. If a sixth had ended too,
  // subtitles would be on with no loop behind them.
  rig.clock.advance(8000ms);
  EXPECT_EQ(rig.loopsEnded(), 5u);
  EXPECT_EQ(rig.clock.waiting(), 1u) << "one loop waits out its cycle";
  rig.transcriberLog->segments = {"caption"};
  ASSERT_TRUE(rig.advanceUntil([&] {
    // Fed again on each step of the clock, because the loop looks at its input only when its cycle
    // comes round.
    rig.input->feed(speech());
    return rig.events.has("subtitle-text caption");
  }));
  EXPECT_EQ(rig.events.take(), Events{"subtitle-text caption"}) << "no subtitle-stopped or -started";

  // A press that finds no model resumes the subtitles it paused.
  testing_support::run([](whisper::ModelSlot& held) -> QCoro::Task<> {
    auto pendingSlot = held.lock();
    auto slot = co_await std::move(pendingSlot);
    slot->reset();
  }(rig.whisper.WHISPER_MODEL));
  whisper::handle_dictation_pressed(rig.whisper, rig.core.handle);
  ASSERT_TRUE(
      waitUntil([&] { return rig.events.has("dictation-error Model not loaded") && rig.whisper.IS_SUBTITLE_MODE; }));
  EXPECT_FALSE(rig.whisper.SUBTITLE_PAUSED_FOR_DICTATION.load());
  // Five dictations and this failed press make six Tinks.
  ASSERT_TRUE(waitUntil([&] { return rig.count(rig.logs, "[Whisper] Playing system sound: Tink") == 6; }));
}

TEST(Dictation, TheHotkeyIsRegisteredWithTheShortcutsAndRoutedByTheShellsHandler) {
  DictationRig rig;
  // The text ends after the plus sign, so there is no key to go with the modifier.
  EXPECT_EQ(call(rig.core, "register_dictation_hotkey", R"({"hotkey":"Control+"})").json,
            R"("Invalid hotkey format: Control+")");
  // No shortcut backend has been installed yet, so the grab fails, but the chord is stored before
  // that.
  EXPECT_EQ(call(rig.core, "register_dictation_hotkey", R"({"hotkey":"Backquote"})").json,
            R"("Failed to register hotkey: global shortcuts are not available")");
  EXPECT_TRUE(whisper::is_dictation_shortcut(rig.whisper, {0, "Backquote"})) << "the new shortcut is kept";

  // Borrowed from the unique_ptr handed over below; it can be used only while shortcuts is alive.
  testing_support::FakeShortcutBackend* backend = nullptr;
  testing_support::FakeMainWindow window;
  auto shortcuts =
      focus_mode::install(
          rig.core.handle, "Command+Shift+T", window.lookup(),
          [&](platform::ShortcutBackend::Callback cb) -> core::Result<std::unique_ptr<platform::ShortcutBackend>> {
            auto b = std::make_unique<testing_support::FakeShortcutBackend>();
            // Keeps the handler that real key presses would reach, so the test can press and
            // release chords by calling it.
            b->callback = std::move(cb);
            backend = b.get();
            return std::unique_ptr<platform::ShortcutBackend>(std::move(b));
          })
          .value();
  const platform::Shortcut space{platform::Control | platform::Shift, "Space"};
  const platform::Shortcut backquote{0, "Backquote"};
  const platform::Shortcut focus = focus_mode::default_shortcut();
  EXPECT_EQ(call(rig.core, "register_dictation_hotkey", R"({"hotkey":"Control+Shift+Space"})").json, "null");
  // Registering the same chord again succeeds, and the list below still has it once: the old grab
  // is released before the new one is made.
  EXPECT_EQ(call(rig.core, "register_dictation_hotkey", R"({"hotkey":"Control+Shift+Space"})").json, "null");
  EXPECT_EQ(backend->grabbed, (std::vector{focus, space}));
  EXPECT_TRUE(whisper::is_dictation_shortcut(rig.whisper, space));
  // There is one dictation chord at a time; the Backquote kept from the failed attempt has been
  // replaced.
  EXPECT_FALSE(whisper::is_dictation_shortcut(rig.whisper, backquote));

  // Chords reach the dictation through the shell's handler; the focus chord does not.
  testing_support::fillSlot(rig.whisper.WHISPER_MODEL, "tiny");
  rig.transcriberLog->segments = {"typed"};
  // Press and release are driven by hand here instead of through dictate(), to take the route
  // through the shell's handler.
  backend->callback(space, platform::ShortcutState::Pressed);
  ASSERT_TRUE(waitUntil([&] { return rig.input->started.load(); }));
  rig.input->feed(speech());
  backend->callback(space, platform::ShortcutState::Released);
  ASSERT_TRUE(rig.finished(2));
  EXPECT_EQ(rig.events.take(), (Events{"dictation-started", "dictation-processing", "dictation-result typed"}));
  EXPECT_TRUE(rig.whisper.DICTATION_SESSION_ACTIVE.load());
  backend->callback(focus, platform::ShortcutState::Pressed);
  // The focus chord closes the dictation session that the last dictation left open, without
  // sending an event.
  ASSERT_TRUE(waitUntil([&] { return !rig.whisper.DICTATION_SESSION_ACTIVE.load(); })) << "a new session starts";
  EXPECT_EQ(rig.events.take(), Events{});

  // Makes the next grab fail. As the old chord is released first, the failure leaves no dictation
  // chord grabbed, and the focus chord is untouched.
  backend->taken = {backquote};
  EXPECT_EQ(call(rig.core, "register_dictation_hotkey", R"({"hotkey":"Backquote"})").json,
            R"("Failed to register hotkey: taken by another program")");
  EXPECT_EQ(backend->grabbed, (std::vector{focus})) << "the old chord is already released";
  // The failed registration above already let this chord go, so there is nothing left to release.
  EXPECT_EQ(call(rig.core, "unregister_dictation_hotkey", R"({"hotkey":"Control+Shift+Space"})").json,
            R"("Failed to unregister hotkey: Control+Shift+Space is not registered")");
  EXPECT_EQ(call(rig.core, "register_dictation_hotkey", R"({"hotkey":"F5"})").json, "null");
  EXPECT_EQ(call(rig.core, "unregister_dictation_hotkey", R"({"hotkey":"F5"})").json, "null");
  EXPECT_EQ(backend->grabbed, (std::vector{focus}));
  EXPECT_TRUE(whisper::is_dictation_shortcut(rig.whisper, {0, "F5"})) << "unregistering leaves the stored shortcut";
  // shortcuts is declared after the rig and destroyed before it, so the handle must not keep a
  // pointer to it.
  rig.core.handle.shortcuts = nullptr;
}

TEST(DictationOutput, SystemSoundsStartTheThemesPlayerWithoutWaiting) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  const auto bin = home.path() / "bin";
  const auto recorded = home.path() / "paplay.args";
  testing_support::put(bin / "paplay", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + recorded.string() + "'\n");
  std::filesystem::permissions(bin / "paplay", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  whisper::play_system_sound("Pop");
  whisper::play_system_sound("Basso");
  // The calls do not wait for the player, so the file fills later. The lines expected from one
  // call take at most 69 bytes; more than 100 means both have written.
  ASSERT_TRUE(waitUntil([&] { return testing_support::slurp(recorded).size() > 100; }));
  // Leaves a path without a player: starting it fails, which must be logged as a failure and not
  // as a sound played.
  setenv("PATH", home.path().c_str(), 1);
  whisper::play_system_sound("Tink");
  // Put back because the environment belongs to the whole test program.
  setenv("PATH", path.c_str(), 1);

  const auto lines = testing_support::slurp(recorded);
  EXPECT_NE(lines.find("--volume=65536\n/usr/share/sounds/freedesktop/stereo/message.oga\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("--volume=65536\n/usr/share/sounds/freedesktop/stereo/dialog-error.oga\n"), std::string::npos);
  EXPECT_TRUE(logs.contains("[Whisper] Playing system sound: Pop"));
  EXPECT_TRUE(logs.contains("[Whisper] Failed to play system sound: paplay: "));
  EXPECT_FALSE(logs.contains("[Whisper] Playing system sound: Tink"));
}

TEST(DictationOutput, TheBeepRisesHoldsAndFallsAndThePasteScriptNamesNoText) {
  const auto samples = whisper::beep_samples(100, 880.0f);
  // 100 ms at 44100 samples a second.
  ASSERT_EQ(samples.size(), 4410u);
  EXPECT_EQ(samples[0], 0.0f);
  // The envelope rises over the first tenth, 441 samples, holds up to sample 2646 at 60 %, and
  // falls over the last 40 %. Both slopes are square roots: sample 440 gives the root of 440/441,
  // and the last sample, 4409, the root of one sample's share of the fall.
  const struct {
    std::size_t i;
    double envelope;
  } points[] = {{0, 0.0}, {440, std::sqrt(0.9977324263)}, {441, 1.0}, {2646, 1.0}, {4409, std::sqrt(1.0 / 4410 / 0.4)}};
  for (const auto& p : points) EXPECT_NEAR(whisper::beep_envelope(p.i, 4410), p.envelope, 1e-9) << p.i;
  EXPECT_LT(whisper::beep_envelope(2647, 4410), 1.0);
  const double t = 441.0 / 44100;
  // Sample 441 is the first at full envelope, so the bare wave can be checked there: the tone plus
  // 0.3 of a second one at 1.5 times its pitch, 1320 Hz for 880, scaled by 0.08.
  EXPECT_NEAR(samples[441], 0.08 * (std::sin(2 * M_PI * 880 * t) + 0.3 * std::sin(2 * M_PI * 1320 * t)), 1e-6);
  // No duration gives no samples, so the envelope is not worked out for a length of zero.
  EXPECT_TRUE(whisper::beep_samples(0, 880.0f).empty());

  // The script only presses the paste keys. The dictated text travels on the clipboard and never
  // becomes part of a command line, where quotes in it could change the script.
  EXPECT_EQ(
      platform::paste::osascriptPasteArguments(),
      (std::vector<std::string>{"-e", R"(tell application "System Events" to keystroke "v" using command down)"}));
}

}  // namespace
