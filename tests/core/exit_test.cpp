/*
 * Checks what happens to the program's state at both ends of its life. The clean-up is first run
 * directly on an AppState whose speech part has been put to use, then through a real headless
 * process that is stopped by a signal and judged by its output and exit code. The last test reads
 * the values a new AppState starts with.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>

#include "app/program.h"
#include "app/state.h"
#include "features/whisper/state.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;

// Returns the wanted texts, not the whole lines, in the order the lines came. A text found in two
// lines appears twice and one never found is absent, so comparing with an exact list checks order,
// repeats and gaps together.
std::vector<std::string> matching(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    for (const auto& w : wanted)
      if (line.find(w) != std::string::npos) out.push_back(w);
  return out;
}

TEST(ExitCleanup, ClearsSpeechStateInOrderAndWaitsItsPause) {
  testing_support::LogCapture logs;
  state::AppState state;
  whisper::State& speech = *state.whisper;
  // Both flags and the buffer are given values the clean-up has to undo; otherwise the checks
  // after it could pass without it doing anything.
  speech.IS_RECORDING = true;
  speech.DICTATION_SESSION_ACTIVE = true;
  // The state comes in as a parameter, which the coroutine frame keeps; a capture would live in
  // the lambda object and depend on that object's lifetime.
  testing_support::run([](whisper::State& speech) -> QCoro::Task<> {
    auto pendingBuffer = speech.AUDIO_BUFFER.lock();
    auto buffer = co_await std::move(pendingBuffer);
    buffer->assign(1000, 0.5f);
  }(speech));
  auto started = std::chrono::steady_clock::now();
  testing_support::run(app::shutdown_cleanup(state));
  // Only a lower bound, so a slow machine cannot fail it.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  EXPECT_FALSE(speech.IS_RECORDING);
  EXPECT_FALSE(speech.DICTATION_SESSION_ACTIVE);
  auto empty = testing_support::run([](whisper::State& speech) -> QCoro::Task<bool> {
    auto pendingBuffer2 = speech.AUDIO_BUFFER.lock();
    auto buffer = co_await std::move(pendingBuffer2);
    co_return buffer->empty();
  }(speech));
  EXPECT_TRUE(empty);
  EXPECT_EQ(matching(logs.lines(),
                     {"Cleaning up GPU", "Main Whisper model dropped", "GPU resource cleanup complete", "[OBS]"}),
            (std::vector<std::string>{"Cleaning up GPU", "GPU resource cleanup complete"}))
      << "no model and no OBS connection: nothing else is logged";
}

// SIGTERM reaches quit() and the clean-up runs, in order, before the process ends.
TEST(ExitCleanup, SigtermRunsTheCleanupInTheRealProcess) {
  // Each signal gets a process of its own, since the first one ends with its signal.
  for (int sig : {SIGTERM, SIGINT}) {
    QProcess p;
    p.setProgram(CORVULINE_HEADLESS_BIN);
    // Puts both output streams into one text, so a line is found whichever stream it was written
    // to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    // Output can arrive in pieces, so it is gathered until the word appears; the loop gives up
    // after 10 seconds without new output.
    std::string out;
    while (out.find("ready") == std::string::npos && p.waitForReadyRead(10000)) out += p.readAll().toStdString();
    // An answered command shows that the process is serving requests before the signal is sent.
    p.write("greet {\"name\":\"x\"}\n");
    while (out.find("reply ok") == std::string::npos && p.waitForReadyRead(10000)) out += p.readAll().toStdString();
    EXPECT_NE(out.find(R"(reply ok "Hello, x! Welcome to Tollmoor!")"), std::string::npos) << out;
    ::kill(static_cast<pid_t>(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(10000));
    // Picks up what was written during shutdown and not yet read, which includes the clean-up
    // lines checked below.
    out += p.readAll().toStdString();
    // A process killed by the signal's default action would be reported as CrashExit, so this
    // shows the signal was handled.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    std::vector<std::string> lines;
    // Collects only lines that end in a newline; a trailing fragment is left out.
    for (size_t pos = 0, nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
      lines.push_back(out.substr(pos, nl - pos));
    EXPECT_EQ(matching(lines, {"🛑 App exit requested — starting resource cleanup...",
                               "🛑 App exiting — cleaning up GPU and network resources...",
                               "[Whisper] 🧹 Cleaning up GPU resources on app shutdown...",
                               "[Whisper] 🧹 GPU resource cleanup complete",
                               "✅ Resource cleanup complete, app exiting cleanly"}),
              (std::vector<std::string>{"🛑 App exit requested — starting resource cleanup...",
                                        "🛑 App exiting — cleaning up GPU and network resources...",
                                        "[Whisper] 🧹 Cleaning up GPU resources on app shutdown...",
                                        "[Whisper] 🧹 GPU resource cleanup complete",
                                        "✅ Resource cleanup complete, app exiting cleanly"}))
        << out;
  }
}

TEST(AppState, StartsWithItsDefaults) {
  state::AppState s;
  auto obs = s.obs.snapshot();
  EXPECT_EQ(obs.host, "localhost");
  EXPECT_EQ(obs.port, 4455);
  // One check for the whole chain: a single optional that holds a value, or a single true flag,
  // makes it fail.
  EXPECT_FALSE(obs.password || obs.current_scene || obs.connected || obs.streaming || obs.recording);
  auto tw = s.twitch.snapshot();
  EXPECT_FALSE(tw.user_id || tw.user_name || tw.channel_id || tw.access_token || tw.broadcaster_type || tw.connected ||
               tw.authenticated);
  auto hue = s.hue.snapshot();
  EXPECT_TRUE(hue.lights.empty() && hue.rooms.empty() && !hue.bridge_ip && !hue.username && !hue.connected);
  auto voice = s.voice.snapshot();
  EXPECT_EQ(voice.wake_word, "Hey Divede");
  EXPECT_TRUE(voice.enabled && !voice.listening && !voice.last_command);
}

}  // namespace
