#include "app/run.h"

#include <QApplication>

#include "app/core.h"
#include "app/setup.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "shell/process.h"
#include "shell/shell.h"

namespace app {

int run(int argc, char** argv) {
  core::initLogging();
  shell::prepareProcess();
  QApplication application(argc, argv);
  core::quitOnSignals();

  Core core;
  shell::Host host{[&core](std::string name, std::string_view argsJson,
                           core::Completion complete) { core.invoke(std::move(name), argsJson, std::move(complete)); },
                   core.events};
  shell::Shell shell(std::move(host), [&core](shell::Shell& shell) { return setup(core, shell); });
  if (auto started = shell.start(); !started) {
    core::log("app")->critical("error while building the application: {}", started.error());
    return 1;
  }
  core.handle.windows = &shell.windows();
  const int code = runLoop(application);
  shell::relaunchIfRequested();
  return code;
}

}  // namespace app
