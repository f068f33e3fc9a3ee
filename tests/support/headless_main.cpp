// The command registry and the exit path without windows. Reads one call a line from standard
// input, "<command name> <arguments JSON>", and prints "reply <ok|err> <json>" for each; prints
// "ready" once the loop runs. Quits on end of input, SIGINT or SIGTERM, running the exit clean-up.
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <latch>
#include <memory>
#include <string>

#include "app/program.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "platform/secrets.h"
#include "support/input_lines.h"

namespace {

// Starts every worker the pool may use and keeps them: a test that takes away the free file
// descriptors leaves none for a new thread's event-loop wakeup, and Qt aborts a thread that cannot
// make one. Whether the pool started a thread then depended on whether a worker was still busy.
void startEveryWorker() {
  auto* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(-1);
  const int workers = pool->maxThreadCount();
  auto all = std::make_shared<std::latch>(workers);
  for (int i = 0; i < workers; ++i) pool->start([all] { all->arrive_and_wait(); });
  all->wait();
}

}  // namespace

int main(int argc, char** argv) {
  core::initLogging();
  QCoreApplication application(argc, argv);
  core::quitOnSignals();
  startEveryWorker();
  app::Program core;
  // Tests never reach the user's real credential store; the keyring test installs it itself.
  secrets::install(std::make_shared<secrets::MemoryStore>());

  testing_support::InputLines input([&](const std::string& line) {
    auto space = line.find(' ');
    std::string name = line.substr(0, space);
    std::string args = space == std::string::npos ? "{}" : line.substr(space + 1);
    core.invoke(name, args, [](app::Reply r) {
      std::printf("reply %s %s\n", r.ok ? "ok" : "err", r.json.c_str());
      std::fflush(stdout);
    });
  });
  QTimer::singleShot(0, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return app::runLoop(application, core.state);
}
