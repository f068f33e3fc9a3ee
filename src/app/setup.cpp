#include "app/setup.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/core.h"
#include "core/async.h"
#include "core/logging.h"
#include "shell/shell.h"
#include "shell/windows.h"

namespace app {

core::Result<> startShowStep(shell::Shell& shell) {
  auto* windows = &shell.windows();
  try {
    std::thread([windows] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!windows->exists("main")) return;
      // Showing touches the window, so it happens on the main thread; a failure is ignored.
      core::postAndWait(
          [windows] {
            if (auto* w = windows->find("main")) w->show();
          },
          std::chrono::seconds(5));
      core::log("app")->info("👁️ Main window shown after GPU init delay");
    }).detach();
  } catch (const std::system_error& e) {
    return core::fail(fmt::format("failed to spawn thread: {}", e.what()));
  }
  return {};
}

core::Result<> setup(Core& core, shell::Shell& shell) {
  // The end-to-end suite checks back-end emits with an echo of what its page sends.
  if (const char* echo = std::getenv("CORVULINE_E2E_ECHO"); echo && std::string_view(echo) == "1") {
    auto* events = &core.events;
    events->listen("e2e-echo-request", [events](const core::json::Json& payload) { events->emit("e2e-echo", payload); });
  }
  return startShowStep(shell);
}

}  // namespace app
