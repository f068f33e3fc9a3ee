#include "app/run.h"

#include <QApplication>
#include <QTimer>

#include <chrono>

#include "app/program.h"
#include "app/setup.h"
#include "peers/settings.h"
#include "peers/spotify/credentials.h"
#include "peers/storage.h"
#include "core/folders.h"
#include "core/console.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "platform/secrets.h"
#include "shell/extensions.h"
#include "shell/process.h"
#include "shell/running_copy.h"
#include "shell/shell.h"
#include "shell/windows.h"

namespace app {
namespace {

constexpr auto kPreloadAtLatest = std::chrono::seconds(5);

}  // namespace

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

  // Read once, in the background, once the main window's first frame is out: what the store
  // starts on demand (a session bus, a keyring daemon) then takes nothing from that frame. The
  // page's start-up restores, which come after it, find the secrets in memory or wait for them.
  auto keys = settings::secretKeys();
  for (auto& key : storage::secretKeys()) keys.push_back(std::move(key));
  for (auto& key : spotify::secretKeys()) keys.push_back(std::move(key));
  secrets::holdForPreload(keys);

  Program program;
  shell::Host host{[&program](std::string name, std::string_view argsJson, core::Completion complete) {
                     program.invoke(std::move(name), argsJson, std::move(complete));
                   },
                   program.events};
  shell::Shell shell(std::move(host), [&program](shell::Shell& shell) { return setup(program, shell); });
  if (auto started = shell.start(); !started) {
    core::log("app")->critical("error while building the application: {}", started.error());
    return 1;
  }
  program.handle.windows = &shell.windows();
  // The page says when its first frame is out; a page that never says (one that failed to load)
  // still gets its secrets, a few seconds later.
  auto preload = [keys] { secrets::preload(keys); };
  shell.extensions().add("plugin:window|painted",
                         [preload](const core::json::Json&, shell::AppWindow* caller, core::Completion complete) {
                           if (caller && caller->label() == "main") preload();
                           complete(core::okReply(nullptr));
                         });
  QTimer::singleShot(kPreloadAtLatest, preload);
  if (claimed) (*claimed)->onCallForward([&shell] { shell.windows().bringForward("main"); });
  const int code = runLoop(application, program.state);
  // A restart's new copy must find the lock free.
  if (claimed) claimed->reset();
  shell::relaunchIfRequested();
  return code;
}

}  // namespace app
