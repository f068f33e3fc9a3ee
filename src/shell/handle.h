#pragma once
// The application handle: what a command reaches beyond its arguments and its own module's state
// record (windows, events, global shortcuts; the speech helper is injected on its own). The
// application fills it in; tests build one without windows.
#include <string>

#include "core/json.h"
#include "shell/events.h"

namespace shell {
class WindowOps;
class GlobalShortcuts;
}  // namespace shell

namespace state {
struct AppState;  // the aggregate of module records, assembled by the application
}

namespace app {

struct Handle {
  state::AppState* state = nullptr;
  shell::EventBus* events = nullptr;
  shell::WindowOps* windows = nullptr;          // null when running headless
  shell::GlobalShortcuts* shortcuts = nullptr;  // null until the setup hook adds the extension

  void emit(std::string name, core::json::Json payload = nullptr) const {
    if (events) events->emit(std::move(name), std::move(payload));
  }
  void emitTo(std::string window, std::string name, core::json::Json payload = nullptr) const {
    if (events) events->emitTo(std::move(window), std::move(name), std::move(payload));
  }
};

}  // namespace app
