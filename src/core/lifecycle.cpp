/*
 * Turns a signal into an event-loop event and holds clean-up work until exit. The handler writes a
 * byte into one end of a socket pair; the notifier on the other end reads it and quits. Hooks
 * gather in a mutex-guarded list that a run empties.
 */
#include "core/lifecycle.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/logging.h"

namespace core {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  // A signal handler may call only async-signal-safe functions; write() is one, quit() is not.
  char b = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[0], &b, 1);
}

// Set by beginExit() alone; neither a signal nor running the hooks changes it.
std::atomic<bool> exiting{false};

std::mutex hooksMutex;
std::vector<std::pair<std::string, std::function<void()>>>& hooks() {
  static std::vector<std::pair<std::string, std::function<void()>>> list;
  return list;
}

}  // namespace

void quitOnSignals() {
  if (signalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
    log("core")->warn("Could not install the signal handlers");
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char b;
    [[maybe_unused]] auto n = ::read(signalPipe[1], &b, 1);
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void addShutdownHook(std::string name, std::function<void()> hook) {
  std::lock_guard lk(hooksMutex);
  hooks().emplace_back(std::move(name), std::move(hook));
}

void runShutdownHooks() {
  std::vector<std::pair<std::string, std::function<void()>>> list;
  {
    std::lock_guard lk(hooksMutex);
    // Taking the list out frees the mutex before hooks run, so a hook may call addShutdownHook()
    // without deadlock; its addition waits for another run.
    list.swap(hooks());
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    log("core")->debug("Stopping {}", it->first);
    try {
      it->second();
    } catch (const std::exception& e) {
      log("core")->error("Stopping {} failed: {}", it->first, e.what());
    }
  }
}

bool exitStarted() { return exiting.load(); }

void beginExit() { exiting = true; }

}  // namespace core
