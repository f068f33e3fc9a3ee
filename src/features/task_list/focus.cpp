/*
 * Hides and restores other programs' windows and keeps FOCUS_MODE_ACTIVE in step with that. The
 * blocking window calls run through core::offThread, and the flag changes after they succeed.
 * hide_other_apps leaves the flag alone, and notify_focus_mode_closed clears it without touching a
 * window.
 */
#include "features/task_list/focus.h"

#include <fmt/format.h>

#include "core/logging.h"
#include "core/off_thread.h"
#include "platform/app_visibility.h"
#include "shell/windows.h"

namespace task_list {
namespace {

auto logger() { return core::log("task_list"); }

}  // namespace

core::Result<> hide_other_apps_internal() {
  if (auto done = platform::app_visibility::hideOtherApps(); !done)
    return core::fail(fmt::format("Failed to hide apps: {}", done.error().text));
  return {};
}

core::Result<> restore_all_apps_internal() {
  if (auto done = platform::app_visibility::restoreAllApps(); !done)
    return core::fail(fmt::format("Failed to restore apps: {}", done.error().text));
  return {};
}

QCoro::Task<core::Result<>> hide_other_apps() {
  auto task = core::offThread(&hide_other_apps_internal);
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> restore_all_apps(SharedState& state) {
  // The task holds state by reference, so the shared state must outlive it.
  auto task = core::offThread([&state]() -> core::Result<> {
    if (auto done = restore_all_apps_internal(); !done) return done;
    *state.FOCUS_MODE_ACTIVE.lock() = false;
    return {};
  });
  co_return co_await std::move(task);
}

void notify_focus_mode_closed(app::Handle& handle, SharedState& state) {
  logger()->info("[TaskList] Focus mode closed via UI, notifying state reset");
  auto active = state.FOCUS_MODE_ACTIVE.lock();
  *active = false;
  handle.emit("focus-mode-ui-closed");
}

QCoro::Task<core::Result<bool>> toggle_focus_mode(app::Handle& handle, SharedState& state) {
  // Taken before leaving this thread; it may be null, and then no window is brought forward.
  shell::WindowOps* windows = handle.windows;
  auto task = core::offThread([&state, windows]() -> core::Result<bool> {
    // Held while the windows change, so a second toggle waits for the first.
    auto active = state.FOCUS_MODE_ACTIVE.lock();
    if (*active) {
      // A failed restore returns with the flag still set, so the next toggle tries to restore
      // again.
      if (auto done = restore_all_apps_internal(); !done) return core::fail(done.error());
      *active = false;
      logger()->info("[TaskList] Focus mode disabled - windows restored");
      return false;
    }
    // A failed hide returns before the flag is set, and the main window is not raised.
    if (auto done = hide_other_apps_internal(); !done) return core::fail(done.error());
    if (windows && windows->exists("main")) windows->bringForward("main");
    *active = true;
    logger()->info("[TaskList] Focus mode enabled - windows hidden");
    return true;
  });
  co_return co_await std::move(task);
}

// Waits while a toggle holds the lock, so the answer is the state after that toggle.
bool get_focus_mode_status(SharedState& state) { return *state.FOCUS_MODE_ACTIVE.lock(); }

}  // namespace task_list
