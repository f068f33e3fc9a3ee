/*
 * Fits the program into the shell at start. setup() adds the updater and process operations,
 * installs the global shortcuts, starts the overlay server, brings notifications back and ends by
 * scheduling the main window's appearance. A failure of the updater, the shortcuts or the show
 * step is returned to the caller. Focus mode and the show step look up "main" when they need it,
 * so a missing window is tolerated.
 */
#include "app/setup.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/program.h"
#include "app/focus_mode.h"
#include "features/chat_notifications/state.h"
#include "features/chat_notifications/window.h"
#include "features/overlay_server/server.h"
#include "features/overlay_server/state.h"
#include "features/ptt/hotkey.h"
#include "features/settings/focus_hotkey.h"
#include "core/async.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "shell/global_shortcuts.h"
#include "shell/process.h"
#include "shell/shell.h"
#include "shell/updater.h"
#include "shell/windows.h"

namespace app {
namespace {

// Focus mode's view of the real main window.
class ShellMainWindow : public focus_mode::MainWindow {
 public:
  explicit ShellMainWindow(shell::AppWindow* window) : window_(window) {}
  bool isMinimized() override { return window_ && window_->isMinimized(); }
  // With the window gone this answers true while isMinimized() answers false, so it looks like a
  // window already in front.
  bool hasFocus() override { return !window_ || window_->isActiveWindow(); }
  void show() override {
    if (window_) window_->show();
  }
  void unminimize() override {
    // Clears only the minimized bit, so a maximized or full-screen window keeps that state when it
    // comes back.
    if (window_) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  }
  void focus() override {
    if (!window_) return;
    // raise() only changes the stacking order; activateWindow() is what asks for the keyboard
    // focus.
    window_->raise();
    window_->activateWindow();
  }
  void minimize() override {
    if (window_) window_->showMinimized();
  }

 private:
  // Turns null when the window is destroyed, which is why each method tests it before use.
  QPointer<shell::AppWindow> window_;
};

}  // namespace

core::Result<> startShowStep(shell::Shell& shell) {
  auto* windows = &shell.windows();
  try {
    // The delay is spent on a detached thread, so the main thread goes on handling events during
    // those 100 ms.
    std::thread([windows] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!windows->exists("main")) return;
      // Showing touches the window, so it happens on the main thread; a failure is ignored.
      core::postAndWait(
          [windows] {
            // Looked up again on the main thread, as the window may have gone since the check
            // above.
            if (auto* w = windows->find("main")) w->show();
          },
          std::chrono::seconds(5));
      core::log("app")->info("👁️ Main window shown after GPU init delay");
    }).detach();
  } catch (const std::system_error& e) {
    // The std::thread constructor throws when the system cannot start a thread; setup() returns
    // this error as its own.
    return core::fail(fmt::format("failed to spawn thread: {}", e.what()));
  }
  return {};
}

core::Result<> setup(Program& program, shell::Shell& shell) {
  if (auto added = shell::addUpdater(shell.extensions(), program.events, shell::buildUpdaterConfig()); !added)
    return added;
  shell::addProcess(shell.extensions());

  auto* windows = &shell.windows();
  focus_mode::MainWindowLookup mainWindow = [windows]() -> std::unique_ptr<focus_mode::MainWindow> {
    auto* w = windows->find("main");
    if (!w) return nullptr;
    return std::make_unique<ShellMainWindow>(w);
  };
  auto shortcuts = focus_mode::install(program.handle, settings::get_focus_mode_hotkey(), mainWindow);
  if (!shortcuts) return core::fail(shortcuts.error());
  // The program takes ownership before the next call dereferences the pointer.
  program.globalShortcuts = std::move(*shortcuts);
  shell::addGlobalShortcutOps(shell.extensions(), *program.globalShortcuts, program.events,
                              [](const std::string& text) { return ptt::parse_hotkey_to_shortcut(text); });
  // The handle's pointer is cleared first, so it never points at a destroyed object. runLoop()
  // runs this hook after the exit clean-up.
  core::addShutdownHook("global shortcuts", [&program] {
    program.handle.shortcuts = nullptr;
    program.globalShortcuts.reset();
  });

  overlay_server::start_overlay_server(program.record<overlay_server::State>());
  core::log("app")->info("🌐 Overlay server started on app initialization");

  // Notifications that were on come back: the window, hidden, shortly after start.
  chat_notifications::restore_chat_notifications(program.record<chat_notifications::SharedState>(), program.handle);

  // The end-to-end suite checks back-end emits with an echo of what its page sends.
  if (const char* echo = std::getenv("CORVULINE_E2E_ECHO"); echo && std::string_view(echo) == "1") {
    auto* events = &program.events;
    events->listen("e2e-echo-request",
                   [events](const core::json::Json& payload) { events->emit("e2e-echo", payload); });
  }
  // Comes last, so an error returned earlier leaves the window's appearance unscheduled.
  return startShowStep(shell);
}

}  // namespace app
