#include "app/run.h"

#include <QApplication>

#include "app/core.h"
#include "app/setup.h"
#include "peers/settings.h"
#include "peers/spotify/credentials.h"
#include "peers/storage.h"
#include "core/folders.h"
#include "core/console.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "platform/secrets.h"
#include "shell/process.h"
#include "shell/running_copy.h"
#include "shell/shell.h"
#include "shell/windows.h"

namespace app {

int run(int argc, char** argv) {
  core::initLogging();
  const core::ConsoleThread console;
  shell::prepareProcess();
  QApplication application(argc, argv);
  core::quitOnSignals();

  // A second copy would write over this one's files: it hands over to the running one instead.
  const auto folder = core::folders::appSupport();
  auto claimed = shell::RunningCopy::claim(folder);
  if (claimed && !*claimed) {
    if (shell::RunningCopy::callForward(folder))
      core::log("app")->info("Corvuline is already running: brought its window forward; this start exits");
    else core::log("app")->warn("Corvuline is already running but did not answer; this start exits");
    return 0;
  }
  if (!claimed) core::log("app")->warn("Running without the one-copy lock: {}", claimed.error());

  // Read once, in the background: the page's start-up restores then find them in memory.
  auto keys = settings::secretKeys();
  for (auto& key : storage::secretKeys()) keys.push_back(std::move(key));
  for (auto& key : spotify::secretKeys()) keys.push_back(std::move(key));
  secrets::preload(keys);

  Core core;
  shell::Host host{[&core](std::string name, std::string_view argsJson, core::Completion complete) {
                     core.invoke(std::move(name), argsJson, std::move(complete));
                   },
                   core.events};
  shell::Shell shell(std::move(host), [&core](shell::Shell& shell) { return setup(core, shell); });
  if (auto started = shell.start(); !started) {
    core::log("app")->critical("error while building the application: {}", started.error());
    return 1;
  }
  core.handle.windows = &shell.windows();
  if (claimed) (*claimed)->onCallForward([&shell] { shell.windows().bringForward("main"); });
  const int code = runLoop(application, core.state);
  // A restart's new copy must find the lock free.
  if (claimed) claimed->reset();
  shell::relaunchIfRequested();
  return code;
}

}  // namespace app
