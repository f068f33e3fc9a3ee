#pragma once
// The real OBS Studio for a C++ test or benchmark: tests/support/obs_studio.sh (which writes the
// profile, the scene collection "Corvuline" with the scenes "Corvuline A" and "Corvuline B", and
// obs-websocket's settings) run in a temporary home of its own, on a free loopback port, and
// always stopped.
//
//   testing_support::ObsStudio obs;
//   ASSERT_TRUE(obs.start()) << obs.failure();  // returns once the websocket server listens
//   connect_obs with obs.config()                // {"host", "port", "password": null}
//   obs.kill();                                  // a crash; start() brings it back, same port and home
//   // the destructor stops OBS (SIGTERM, then SIGKILL) and removes the home
//
// Needs an X display and CORVULINE_SOURCE_DIR defined to the source folder. OBS missing is a
// failure (scripts/install-deps.sh installs it), not a skip.
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <string>

#include "core/json.h"

namespace testing_support {

class ObsStudio {
 public:
  ObsStudio() {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, 0)) port_ = probe.serverPort();
  }
  ObsStudio(const ObsStudio&) = delete;
  ObsStudio& operator=(const ObsStudio&) = delete;
  ~ObsStudio() { stop(); }

  std::uint16_t port() const { return port_; }
  core::json::Json config() const { return {{"host", "127.0.0.1"}, {"port", port_}, {"password", nullptr}}; }
  // Why the last start() failed, with the end of OBS's output.
  const std::string& failure() const { return failure_; }

  // Starts OBS and waits (at most `limit`) until its websocket server accepts connections. OBS
  // may still answer NotReady for a moment after that.
  bool start(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    stop();
    failure_.clear();
    if (!home_.isValid() || port_ == 0) return fail("no temporary home or free port");
    studio_.setProgram(QStringLiteral("bash"));
    studio_.setArguments(
        {QStringLiteral(CORVULINE_SOURCE_DIR "/tests/support/obs_studio.sh"), home_.path(), QString::number(port_)});
    studio_.setProcessChannelMode(QProcess::MergedChannels);
    studio_.setStandardOutputFile(logPath(), QIODevice::Append);
    studio_.start();
    if (!studio_.waitForStarted(10000)) return fail("the launcher did not start");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port_);
      if (socket.waitForConnected(500)) return true;
      // Also the pause between attempts: an OBS that ended will not listen.
      if (studio_.waitForFinished(250)) return fail("OBS ended before its websocket server listened");
    }
    stop();
    return fail("OBS did not open its websocket server in time");
  }

  // OBS crashes: SIGKILL, nothing saved.
  void kill() {
    if (studio_.state() == QProcess::NotRunning) return;
    studio_.kill();
    studio_.waitForFinished(10000);
  }

  // OBS quits (SIGTERM), or is killed when it does not within 15 s.
  void stop() {
    if (studio_.state() == QProcess::NotRunning) return;
    studio_.terminate();
    if (!studio_.waitForFinished(15000)) kill();
  }

 private:
  QString logPath() const { return home_.filePath(QStringLiteral("obs.log")); }
  bool fail(const std::string& why) {
    QFile log(logPath());
    QByteArray output;
    if (log.open(QIODevice::ReadOnly)) output = log.readAll().right(4000);
    failure_ = why + "; OBS said:\n" + output.toStdString();
    return false;
  }

  QTemporaryDir home_;
  std::uint16_t port_ = 0;
  QProcess studio_;
  std::string failure_;
};

}  // namespace testing_support
