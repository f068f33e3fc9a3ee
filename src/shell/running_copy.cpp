#include "shell/running_copy.h"

#include <QLocalSocket>
#include <QThread>

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/logging.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLockName = "corvuline.lock";
constexpr std::string_view kSocketName = "corvuline.sock";
constexpr char kRequest[] = "forward\n";
constexpr char kAnswer[] = "ok\n";

QString inFolder(const fs::path& folder, std::string_view name) {
  return QString::fromStdString((folder / name).string());
}

std::string lockError(QLockFile::LockError error) {
  switch (error) {
    case QLockFile::PermissionError:
      return "Permission denied";
    case QLockFile::LockFailedError:
      return "held by another copy";
    default:
      return "unknown error";
  }
}

}  // namespace

RunningCopy::RunningCopy(const fs::path& folder) : lock_(inFolder(folder, kLockName)) {
  // Stale only when the process that took it is gone: a copy that has run for hours keeps it.
  lock_.setStaleLockTime(0);
}

RunningCopy::~RunningCopy() { server_.close(); }

core::Result<std::unique_ptr<RunningCopy>> RunningCopy::claim(const fs::path& folder) {
  if (!folder.is_absolute()) return core::fail("Could not find data directory");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return core::fail(fmt::format("Could not make {}: {}", folder.string(), ec.message()));
  std::unique_ptr<RunningCopy> copy(new RunningCopy(folder));
  // A lock whose process is gone (a crash) is removed and taken here.
  if (!copy->lock_.tryLock(0)) {
    if (copy->lock_.error() == QLockFile::LockFailedError) return std::unique_ptr<RunningCopy>();
    return core::fail(
        fmt::format("Could not take the lock in {}: {}", folder.string(), lockError(copy->lock_.error())));
  }
  // A socket left by a crashed copy answers no one; holding the lock, this copy may replace it.
  const auto socket = inFolder(folder, kSocketName);
  QLocalServer::removeServer(socket);
  copy->server_.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&copy->server_, &QLocalServer::newConnection, copy.get(), &RunningCopy::accept);
  if (!copy->server_.listen(socket))
    core::log("app")->warn("Later starts cannot reach this copy ({}); they will still exit",
                           copy->server_.errorString().toStdString());
  return copy;
}

void RunningCopy::onCallForward(std::function<void()> comeForward) {
  comeForward_ = std::move(comeForward);
  if (asked_ && comeForward_) comeForward_();
  asked_ = false;
}

void RunningCopy::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        // The request is one short line; anything longer is no start of this program.
        if (socket->bytesAvailable() > 64) socket->abort();
        return;
      }
      if (socket->readLine(64) != kRequest) return socket->abort();
      core::log("app")->info("Another start of the program asked for the main window: bringing it forward");
      if (comeForward_) comeForward_();
      else asked_ = true;
      socket->write(kAnswer);
      socket->disconnectFromServer();
    });
  }
}

bool RunningCopy::callForward(const fs::path& folder) {
  // This start does nothing else and has no window yet, so it waits here, briefly; the running
  // copy may have only just taken the lock and not be listening yet.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  const auto left = [&] {
    return static_cast<int>(
        std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(inFolder(folder, kSocketName));
    if (socket.waitForConnected(left())) break;
    if (left() == 0) return false;
    QThread::msleep(100);
  }
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(left())) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(left())) return false;
  return socket.readLine(16) == kAnswer;
}

}  // namespace shell
