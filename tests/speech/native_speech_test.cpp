// The speech helper as a child process, played by the script in tests/fakes/speech_helper/.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/speech_rig.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::waitUntil;

// Must come out as an absolute path, because the program refuses a relative one.
const std::string kFakeHelper = std::string(CORVULINE_SOURCE_DIR) + "/tests/fakes/speech_helper/speech-helper";

// Sets up a Program whose speech helper is the fake script. The members are built before the
// constructor's body runs, so the variables are set after the Program exists. That works because
// the helper is looked up at native_speech_init.
struct HelperRig {
  HelperRig() {
    setenv("CORVULINE_SPEECH_HELPER", kFakeHelper.c_str(), 1);
    setenv("SPEECH_HELPER_LOG", (home.path() / "helper.log").c_str(), 1);
  }
  // Clears the variables that single tests set as well, because the environment is shared by all
  // tests in this process.
  ~HelperRig() {
    for (const char* name :
         {"CORVULINE_SPEECH_HELPER", "SPEECH_HELPER_LOG", "SPEECH_HELPER_SAYS", "SPEECH_HELPER_ERROR_BYTES"})
      unsetenv(name);
  }

  // Every line the helpers wrote to their log, and the process ids they started with.
  std::vector<std::string> told() const {
    std::vector<std::string> lines;
    // Read anew on each call, as a running helper may have added lines since.
    std::istringstream in(testing_support::slurp(home.path() / "helper.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    // "started " is eight characters long, so "started 4711" gives 4711.
    for (const auto& line : told())
      if (line.starts_with("started ")) out.push_back(static_cast<pid_t>(std::stol(line.substr(8))));
    return out;
  }
  // The lock lasts only for this expression, so polling with waitUntil does not hold it between
  // tries.
  bool hasHelper() { return core.speech->lock()->has_helper(); }
  std::string command(const std::string& name) { return call(core, name).json; }

  // The order matters: home is destroyed last, and events, which is built from core.events, goes
  // before core.
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  testing_support::SpeechEvents events{
      core.events,
      {"voice_status", "voice_transcript", "voice_wake_word", "voice_action", "voice_error", "voice_final"}};
};

// Gone for good: neither running nor left as a zombie for want of reaping.
bool reaped(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

TEST(SpeechHelper, ItsOutputLinesBecomeEventsEvenBehindAMegabyteOfErrorOutput) {
  HelperRig rig;
  const auto says = rig.home.path() / "says.txt";
  testing_support::put(says,
                       "STATUS:Listening\n"
                       "STATUS:\n"
                       "TRANSCRIPT: hello\n"
                       "WAKE_WORD_DETECTED\r\n"
                       "WAKE_WORD_DETECTED \n"
                       "wake_word_detected\n"
                       "ACTION:switch_scene:BRB\n"
                       "ERROR:\n"
                       "ERROR\n"
                       "status:x\n"
                       " STATUS:indented\n"
                       "TRANSCRIPT:\xff\xfe\n"
                       "FINAL:done\n");
  setenv("SPEECH_HELPER_SAYS", says.c_str(), 1);
  // This is far more than a pipe holds by default (64 KiB on Linux). If nobody read the error
  // output, the helper would block while writing it and FINAL would never arrive.
  setenv("SPEECH_HELPER_ERROR_BYTES", "1048576", 1);
  EXPECT_EQ(rig.command("native_speech_init"), R"("Speech helper started")");
  // FINAL is the last line, so once it is here the earlier ones have been handled and the list can
  // be compared whole.
  ASSERT_TRUE(waitUntil([&] { return rig.events.has("voice_final done"); }));
  EXPECT_EQ(rig.events.take(),
            (std::vector<std::string>{"voice_status Listening", "voice_status ", "voice_transcript  hello",
                                      "voice_wake_word true", "voice_action switch_scene:BRB", "voice_error ",
                                      "voice_final done"}));
  EXPECT_TRUE(rig.logs.contains("Speech: status:x"));
  EXPECT_FALSE(rig.logs.contains("\xff")) << "a line that is no UTF-8 is skipped unlogged";
}

TEST(SpeechHelper, OneHelperIsStartedToldStartAndStopAndAtTheEndQuitAndReaped) {
  HelperRig rig;
  // A program of the same name that is not ours.
  const auto stranger = rig.home.path() / "elsewhere" / "speech-helper";
  fs::create_directories(stranger.parent_path());
  // A link to sleep gives a process that carries the helper's name and outlasts the test. It would
  // die if the program ended helpers by name.
  fs::create_symlink("/bin/sleep", stranger);
  QProcess other;
  other.start(QString::fromStdString(stranger.string()), {"30"});
  ASSERT_TRUE(other.waitForStarted());

  EXPECT_EQ(rig.command("native_speech_start"), "true") << "no helper: nothing to tell";
  EXPECT_EQ(rig.command("native_speech_status"), "true");
  EXPECT_EQ(rig.command("native_speech_init"), R"("Speech helper started")");
  // Same answer as the first time, so only the log line and the single "started" checked below
  // show that no second process was made.
  EXPECT_EQ(rig.command("native_speech_init"), R"("Speech helper started")");
  EXPECT_TRUE(rig.logs.contains("Speech helper already running, not starting another"));
  // The reply can come before the script has written its process id.
  ASSERT_TRUE(waitUntil([&] { return !rig.pids().empty(); }));
  const pid_t pid = rig.pids()[0];

  EXPECT_EQ(rig.command("native_speech_stop"), "true");
  EXPECT_EQ(rig.command("native_speech_status"), "false");
  EXPECT_EQ(rig.command("native_speech_start"), "true");
  ASSERT_TRUE(waitUntil([&] { return rig.events.has("voice_status listening"); }));
  // Both events come from the helper's answers to stop and start, so the commands reached it in
  // that order.
  EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"voice_status idle", "voice_status listening"}));

  rig.core.speech->lock()->stop();
  EXPECT_FALSE(rig.hasHelper());
  // There is one "started" despite two inits, and the start sent before the first init left no
  // trace. Nothing is awaited between stop() and these checks, so stop() itself must wait until
  // the helper has quit and been reaped.
  EXPECT_EQ(rig.told(), (std::vector<std::string>{"started " + std::to_string(pid), "stop", "start", "quit"}));
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(rig.command("native_speech_status"), "true") << "the flag is what was last asked";

  EXPECT_EQ(other.state(), QProcess::Running);
  other.kill();
  other.waitForFinished();
}

TEST(SpeechHelper, AHelperThatEndedIsForgottenAndTheNextInitStartsAnother) {
  HelperRig rig;
  EXPECT_EQ(rig.command("native_speech_init"), R"("Speech helper started")");
  ASSERT_TRUE(waitUntil([&] { return !rig.pids().empty(); }));
  // Ended from outside and not through stop(), so the program has to notice by itself that its
  // helper is gone.
  ASSERT_EQ(::kill(rig.pids()[0], SIGTERM), 0);
  ASSERT_TRUE(waitUntil([&] { return !rig.hasHelper(); }));
  EXPECT_TRUE(rig.logs.contains("Speech helper stdout reader ended"));
  // Start succeeds without a helper and does not launch one; only the init after it does.
  EXPECT_EQ(rig.command("native_speech_start"), "true");
  EXPECT_EQ(rig.command("native_speech_init"), R"("Speech helper started")");
  EXPECT_TRUE(rig.hasHelper());
  // The log is kept across helpers, so a second process id in it proves that a new process
  // started.
  EXPECT_TRUE(waitUntil([&] { return rig.pids().size() == 2; }));
}

TEST(SpeechHelper, ItIsLookedForOnlyWhereTheEnvironmentOrTheProgramsFolderSays) {
  HelperRig rig;
  // Sets the path, or removes the variable for an empty string, then asks for a helper. Parsing
  // the reply strips the JSON quoting, so paths can be compared as they are.
  const auto answer = [&](const std::string& helper) {
    if (helper.empty()) unsetenv("CORVULINE_SPEECH_HELPER");
    else setenv("CORVULINE_SPEECH_HELPER", helper.c_str(), 1);
    return core::json::parse(rig.command("native_speech_init"))->get<std::string>();
  };
  const auto missing = (rig.home.path() / "missing").string();
  // rfind with position 0 tests only the start of the text. The full stop after the path belongs
  // to the match and shows that a single place was searched.
  EXPECT_EQ(answer(missing).rfind("Speech helper not found. Looked for it at " + missing + ".", 0), 0u)
      << answer(missing);
  // A bare name is refused outright and not searched for along PATH.
  EXPECT_EQ(answer("speech-helper"),
            "Speech helper not found. CORVULINE_SPEECH_HELPER must be an absolute path, not speech-helper");
  // Without the variable, the folder of the running program is the only place tried.
  const auto beside = QCoreApplication::applicationDirPath().toStdString() + "/speech-helper";
  EXPECT_EQ(answer("").rfind("Speech helper not found. Looked for it at " + beside + ".", 0), 0u) << answer("");
  const auto plain = rig.home.path() / "not-a-program";
  // This file exists, so the lookup succeeds and the failure comes from starting it, with a
  // message of its own.
  testing_support::put(plain, "just text");
  EXPECT_EQ(answer(plain.string()).rfind("Failed to spawn speech helper: ", 0), 0u) << answer(plain.string());
  // None of the failed tries may leave a helper registered or a process started.
  EXPECT_FALSE(rig.hasHelper());
  EXPECT_TRUE(rig.pids().empty());
}

}  // namespace
