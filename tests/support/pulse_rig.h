#pragma once
// A PulseAudio daemon of the test's own, whose default source plays what the test writes into a
// pipe, with ALSA's default device (which PortAudio opens) pointed at it.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace testing_support {

namespace pulse_fs = std::filesystem;

inline constexpr const char* kOwnProcess =
    "PortAudio lists the devices once per process: run this test in a process of its own, as ctest does";

class PrivatePulse {
 public:
  // `rate`: the pipe's rate in hertz, 16-bit mono.
  explicit PrivatePulse(const pulse_fs::path& home, bool start = true, int rate = 48000) : home_(home) {
    socket_ = home / "pulse.sock";
    fifo = home / "mic.fifo";
    pulse_fs::create_directories(home / "run");
    pulse_fs::permissions(home / "run", pulse_fs::perms::owner_all);
    previousRuntime_ =
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    put(home / ".asoundrc", "pcm.!default { type pulse server \"unix:" + socket_.string() +
                                "\" }\nctl.!default { type pulse server \"unix:" + socket_.string() + "\" }\n");
    if (!start) return;
    // The socket comes last, so a client that finds it finds the microphone as the default source
    // too: before that line the default is the speakers' monitor, which hears only silence.
    put(home / "pulse.pa",
        "load-module module-null-sink sink_name=speakers\n"
        "load-module module-pipe-source source_name=mic file=" +
            fifo.string() + " format=s16le rate=" + std::to_string(rate) + " channels=1\n" +
            "set-default-source mic\n" + "load-module module-native-protocol-unix socket=" + socket_.string() +
            " auth-anonymous=1\n");
    running = this->start();
  }

  // Starts the daemon (again, after kill()); true once it listens and its pipe is there.
  bool start() {
    const auto program = QStandardPaths::findExecutable("pulseaudio");
    if (program.isEmpty()) return false;
    process_.setProgram(program);
    process_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F",
                           QString::fromStdString((home_ / "pulse.pa").string())});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ends with the test process, even one that crashed.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start();
    return process_.waitForStarted(5000) &&
           testing_support::waitUntil([&] { return pulse_fs::exists(socket_) && pulse_fs::exists(fifo); },
                                      std::chrono::seconds(10));
  }

  // Ends the daemon at once, as a crash or a `kill -9` does: its clients' streams break.
  void kill() {
    process_.kill();
    process_.waitForFinished(5000);
    // A killed daemon leaves its socket and its microphone's pipe behind; the next one makes its
    // own, and refuses to load the pipe's source where a pipe already is.
    std::error_code ec;
    pulse_fs::remove(socket_, ec);
    pulse_fs::remove(fifo, ec);
  }

  ~PrivatePulse() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
    if (previousRuntime_) setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

  bool running = false;
  pulse_fs::path fifo;

 private:
  pulse_fs::path home_, socket_;
  std::optional<std::string> previousRuntime_;
  QProcess process_;
};

// A 440 Hz tone at half level, written into the pipe at 48 kHz in real time while `writing` holds,
// as a microphone would give it. The daemon's pipe source passes on whatever it reads at once,
// so a writer that ran ahead would flood the recording client, whose sound-server thread then
// never lets go of its lock and the audio layer's stream cannot start. A reader that stops reading
// (a source with no one recording) holds nothing up, and what it missed is not made up later.
inline void writeTone(const pulse_fs::path& fifo, const std::atomic<bool>& writing) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return;
  constexpr int kRate = 48000;
  constexpr auto kBlockTime = std::chrono::milliseconds(10);
  std::vector<std::int16_t> block(kRate / 100);
  long n = 0;
  std::size_t pending = 0;  // bytes of the block not yet written
  auto due = std::chrono::steady_clock::now();
  while (writing) {
    if (pending == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now < due) {
        std::this_thread::sleep_for(due - now);
        continue;
      }
      // More than a few blocks behind: the reader was away; start again from now.
      due = std::max(due, now - 5 * kBlockTime) + kBlockTime;
      for (auto& s : block)
        s = static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * 440 * static_cast<double>(n++) / kRate));
      pending = block.size() * sizeof(std::int16_t);
    }
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const auto* bytes = reinterpret_cast<const char*>(block.data()) + (block.size() * sizeof(std::int16_t) - pending);
    const auto written = ::write(fd, bytes, pending);
    if (written < 0 && errno != EAGAIN) break;
    if (written > 0) pending -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

}  // namespace testing_support
