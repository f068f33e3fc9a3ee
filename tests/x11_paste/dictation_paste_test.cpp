// Dictation into another application on a real X server: the hotkey pressed and released through
// XTest (xdotool), the text on the CLIPBOARD and Control+V at the focused window of another client.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <sndfile.h>

#include <cmath>

#include "app/focus_mode.h"
#include "features/whisper/capture.h"
#include "features/whisper/state.h"
#include "shell/global_shortcuts.h"
#include "speech/runtime.h"
#include "support/speech_rig.h"
#include "support/support.h"
#include "support/x11_paste_target.h"

using testing_support::call;
using testing_support::waitUntil;
using platform::sounds::Sound;

namespace {

void xdotool(const QStringList& args) {
  // execute() waits for xdotool to exit and returns a negative value if it cannot start or
  // crashes, so this covers a failed launch too. A failed ASSERT leaves this helper but not its
  // caller.
  ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
}

void putModel(whisper::State& state, std::shared_ptr<const speech::Model> model) {
  testing_support::run([](whisper::State& state, std::shared_ptr<const speech::Model> model) -> QCoro::Task<> {
    auto pendingSlot = state.WHISPER_MODEL.lock();
    auto slot = co_await std::move(pendingSlot);
    *slot = whisper::WhisperModelWrapper{"tiny", std::move(model)};
  }(state, std::move(model)));
}

// Gives each test its own speech rig, F8 as the dictation hotkey and a window of another client to
// paste into. dictate() plays one whole dictation, from key press to result.
class DictationPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display main() makes a plain QCoreApplication, so the cast gives null and the test
    // is skipped.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    shortcuts = focus_mode::install(core.handle, "Command+Shift+T", [] { return nullptr; }).value();
    target = testing_support::X11PasteTarget::open();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(call(core, "register_dictation_hotkey", R"({"hotkey":"F8"})").json, "null");
  }
  void TearDown() override {
    // This also runs after a skipped or failed SetUp, when both pointers may still be null;
    // reset() accepts that.
    target.reset();
    shortcuts.reset();
    // Cleared so that the handle does not keep pointing at the object just destroyed.
    core.handle.shortcuts = nullptr;
  }

  // Holds F8, feeds the microphone until the recording has some of it, lets go; waits for the end.
  void dictate(const std::vector<float>& input) {
    xdotool({"keydown", "F8"});
    ASSERT_TRUE(waitUntil([&] { return rig.whisper.IS_RECORDING.load() && rig.input->started.load(); }));
    // Each poll feeds the input again until the buffer holds something, so the recording can
    // contain it more than once. A failed try_lock just means another round.
    ASSERT_TRUE(waitUntil([&] {
      rig.input->feed(input);
      auto buffer = rig.whisper.AUDIO_BUFFER.try_lock();
      return buffer && !buffer->empty();
    }));
    // Takes away earlier events, so that the result of a previous dictation cannot satisfy the
    // wait below.
    events.take();
    xdotool({"keyup", "F8"});
    ASSERT_TRUE(waitUntil(
        [&] { return events.hasStartingWith("dictation-result") && !rig.whisper.IS_DICTATION_PROCESSING.load(); },
        std::chrono::seconds(30)));
  }

  // Declared first because core and events refer into it; members are destroyed in reverse order,
  // so the rig outlives them.
  testing_support::SpeechRig rig;
  app::Program& core = rig.core;
  testing_support::SpeechEvents events{core.events, {"dictation-processing", "dictation-result"}};
  std::unique_ptr<shell::GlobalShortcuts> shortcuts;
  std::unique_ptr<testing_support::X11PasteTarget> target;
};

std::vector<float> tone() {
  std::vector<float> stereo;
  // Writes each sample twice, once per channel: 4800 frames become 9600 floats with a peak of 0.3.
  for (int i = 0; i < 4800; ++i) stereo.insert(stereo.end(), 2, 0.3f * static_cast<float>(std::sin(i * 0.05)));
  return stereo;
}

TEST_F(DictationPaste, TheFocusedApplicationGetsTheTextWithASpaceBetweenDictationsOfOneSession) {
  // A null model will do, since the rig's transcriber returns the segments set for each dictation.
  putModel(rig.whisper, nullptr);
  // The spoken text is trimmed before pasting. "again" follows in the same session and gets a
  // leading space; the focus chord ends the session, so "fresh start" gets none.
  const struct {
    const char* said;
    bool focusChordBefore;
    const char* pasted;
  } dictations[] = {
      {" Hello world ", false, "Hello world"},
      {"again", false, " again"},
      {"fresh start", true, "fresh start"},
  };
  std::vector<std::string> pasted;
  for (const auto& d : dictations) {
    SCOPED_TRACE(d.said);
    if (d.focusChordBefore) {
      xdotool({"key", "super+shift+t"});
      ASSERT_TRUE(waitUntil([&] { return !rig.whisper.DICTATION_SESSION_ACTIVE.load(); }));
      // Focus goes back to the target once the chord has taken effect, so that the next Control+V
      // reaches it.
      target->focus();
    }
    rig.transcriberLog->segments = {d.said};
    dictate(tone());
    pasted.push_back(d.pasted);
    // Comparing the whole list also catches a text pasted twice or out of order.
    ASSERT_TRUE(waitUntil([&] { return target->pastes() == pasted; })) << target->pastes().size();
  }
  EXPECT_TRUE(rig.logs.contains("[Whisper] Text pasted successfully via XTest"));
  // Two sounds for each of the three dictations; index 1 is the second sound of the first one.
  ASSERT_TRUE(waitUntil([&] { return rig.sounds().size() == 6; }));
  EXPECT_EQ(rig.sounds()[1], std::pair(Sound::Pop, 1.0));
}

TEST_F(DictationPaste, WithTheRealModelThePastedTextIsTheTranscriptionOfWhatWasRecorded) {
  auto model = speech::runtime::loadModel(QString::fromStdString(testing_support::testModel("en-f16").string()));
  ASSERT_TRUE(model) << model.error().text;
  putModel(rig.whisper, std::move(*model));
  // The speech itself, not the fake: the program's own runtime.
  whisper::ScopedTranscriber runtime(rig.whisper,
                                     [](const std::shared_ptr<const speech::Model>& m, std::span<const float> mono,
                                        std::uint32_t rate) -> core::Result<std::vector<std::string>> {
                                       auto segments = speech::runtime::transcribe(m, mono, rate);
                                       if (!segments) return core::fail(segments.error());
                                       std::vector<std::string> texts;
                                       for (auto& s : *segments) texts.push_back(s.text);
                                       return texts;
                                     });

  SF_INFO info{};
  SNDFILE* file = sf_open((std::string(CORVULINE_TESTDATA_DIR) + "/jfk.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> frames(static_cast<std::size_t>(5 * info.samplerate * info.channels));
  // sf_read_float counts single samples, not frames, and returns how many it read. The buffer has
  // room for five seconds, and the resize cuts off the unused rest if the file is shorter.
  frames.resize(static_cast<std::size_t>(sf_read_float(file, frames.data(), static_cast<sf_count_t>(frames.size()))));
  sf_close(file);
  // The fake input must announce the file's own channel count and rate, or the samples would be
  // read as a different sound.
  rig.input->config = {info.channels, static_cast<std::uint32_t>(info.samplerate)};

  dictate(frames);
  // The expected text comes from what was really recorded, not from the frames, because dictate()
  // may have fed them several times.
  auto recorded = testing_support::run([](whisper::State& state) -> QCoro::Task<std::vector<float>> {
    auto pendingBuffer = state.AUDIO_BUFFER.lock();
    auto buffer = co_await std::move(pendingBuffer);
    std::vector<float> copy = *buffer;
    co_return copy;
  }(rig.whisper));
  auto expected = testing_support::run(
      whisper::transcribe_audio(rig.whisper, recorded, static_cast<std::uint32_t>(info.samplerate)));
  ASSERT_TRUE(expected) << expected.error().text;
  // An empty transcription leaves nothing to compare, and the wait for a paste below would run
  // out.
  if (expected->empty()) GTEST_SKIP() << "the generated model heard nothing to paste";
  ASSERT_TRUE(waitUntil([&] { return !target->pastes().empty(); }));
  EXPECT_EQ(target->pastes(), std::vector<std::string>{*expected});
  EXPECT_TRUE(events.has("dictation-result " + *expected));
}

}  // namespace
