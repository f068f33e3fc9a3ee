// The command registry and the exit path without windows. Reads one call a line from standard
// input, "<command name> <arguments JSON>", and prints "reply <ok|err> <json>" for each; prints
// "ready" once the loop runs. Quits on end of input, SIGINT or SIGTERM, running the exit clean-up.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "app/core.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "platform/secrets.h"

int main(int argc, char** argv) {
  core::initLogging();
  QCoreApplication application(argc, argv);
  core::quitOnSignals();
  app::Core core;
  // Tests never reach the user's real credential store; the keyring test installs it itself.
  secrets::install(std::make_shared<secrets::MemoryStore>());

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[4096];
    auto n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      auto space = line.find(' ');
      std::string name = line.substr(0, space);
      std::string args = space == std::string::npos ? "{}" : line.substr(space + 1);
      core.invoke(name, args, [](app::Reply r) {
        std::printf("reply %s %s\n", r.ok ? "ok" : "err", r.json.c_str());
        std::fflush(stdout);
      });
    }
  });
  QTimer::singleShot(0, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return app::runLoop(application);
}
