#include "app/run.h"

#include <QApplication>

#include "app/core.h"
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
  shell::Shell shell(core);
  if (auto started = shell.start(); !started) {
    core::log("app")->critical("error while building the application: {}", started.error());
    return 1;
  }
  const int code = runLoop(application);
  shell::relaunchIfRequested();
  return code;
}

}  // namespace app
