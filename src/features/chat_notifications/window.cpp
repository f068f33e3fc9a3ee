/*
 * Makes, shows and closes the floating notification window and caches its corner. A new window
 * starts hidden; the queue shows it when a line arrives. Making one also starts a chain of
 * 2-second passes that refresh the cached corner. On startup the restore waits for the settings,
 * then 1.5 seconds more, and opens the window if notifications are still on.
 */
#include "features/chat_notifications/window.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

#include "features/chat_notifications/settings.h"
#include "features/overlay_server/server.h"
#include "core/clock.h"
#include "core/lifetime.h"
#include "core/logging.h"
#include "shell/windows.h"

namespace chat_notifications {
namespace {

using namespace std::chrono_literals;

auto logger() { return core::log("chat_notifications"); }

const std::string& label() {
  static const std::string text(kWindowLabel);
  return text;
}

// The page's hover test reads the cached corner, never the window: the cache is brought up to
// date every 2 seconds while the window is shown, and ends with the window or a newer one.
void schedulePositionPass(SharedState& state, shell::WindowOps* windows, std::uint64_t generation) {
  core::clock().runLater(
      2s,
      [kept = core::keep(state), windows, generation] {
        // Old and new windows share one label, so exists() cannot tell them apart. If window 1 is
        // closed and window 2 made within 2 seconds, the pass of window 1 sees generation 2 and
        // stops; otherwise two chains would run side by side.
        if (!kept || kept->window_generation != generation || !windows->exists(label())) return;
        if (kept->WINDOW_VISIBLE.load()) {
          if (auto at = windows->outerPosition(label()))
            *kept->WINDOW_POSITION.lock() = {static_cast<double>(at->x()), static_cast<double>(at->y())};
        }
        // The timer fires once, so it is armed again here, even while the window is hidden, and
        // the refresh goes on when it is shown later.
        schedulePositionPass(*kept, windows, generation);
      },
      "chat notification window position", state.lifetime.view());
}

QCoro::Task<> restore(core::Kept<SharedState> kept, app::Handle handle) {
  auto pendingEnsureSettingsLoaded = ensure_settings_loaded(*kept);
  co_await std::move(pendingEnsureSettingsLoaded);
  // The record may have ended during the wait above, so it is tested before it is used again.
  if (!kept) co_return;
  if (!kept->NOTIFICATIONS_ENABLED.load()) {
    logger()->info("💬 [Notifications] Not restoring notification window (was disabled)");
    co_return;
  }
  logger()->info("💬 [Notifications] Restoring notification window on startup (was enabled)");
  *kept->NOTIFICATION_APP_HANDLE.lock() = handle;
  core::clock().runLater(
      1500ms,
      [kept, handle] {
        // Switched off meanwhile: no window for notifications that are off.
        if (!kept || !kept->NOTIFICATIONS_ENABLED.load()) return;
        if (auto shown = show_notification_window(*kept, handle); !shown)
          logger()->error("💬 [Notifications] Failed to restore notification window: {}", shown.error());
      },
      "chat notification window restore", kept.view());
}

}  // namespace

core::Result<> show_notification_window(SharedState& state, const app::Handle& handle) {
  auto* windows = handle.windows;
  if (!windows) return core::fail("No windows can be opened in this run");
  if (windows->exists(label())) {
    windows->show(label());
    state.WINDOW_VISIBLE.store(true);
    return {};
  }
  const auto width = windows->primaryScreenWidth();
  if (!width) {
    logger()->warn("💬 [Notifications] Could not get primary monitor");
    return core::fail("Could not get primary monitor");
  }
  // 20 points from the right edge of the primary screen, 40 from its top.
  const auto logical = static_cast<std::uint32_t>(std::clamp(*width, 0.0, 4294967295.0));
  // On a 1920-point screen x is 1520, and the 380-point window ends at 1900. Below 400 points x is
  // 0, as the unsigned subtraction would wrap.
  const int x = static_cast<int>(std::min<std::uint32_t>(logical < 400 ? 0 : logical - 400, INT_MAX));
  const int y = 40;

  shell::WindowDesc desc;
  desc.label = label();
  desc.url = overlay_server::overlay_url(kWindowPath);
  desc.title = "Chat Notifications";
  desc.width = 380;
  desc.height = 400;
  desc.x = x;
  desc.y = y;
  desc.visible = false;
  desc.resizable = false;
  desc.frameless = true;
  desc.shadow = false;
  desc.transparent = true;
  desc.alwaysOnTop = true;
  desc.showWithoutFocus = true;
  desc.clickThrough = true;
  // The page shows viewers' text: it gets no way to call commands.
  desc.bridge = false;
  if (auto made = windows->create(desc); !made) return made;

  // Matches the hidden window: a flag left true would make setVisible return early, and the first
  // bubble would stay unseen.
  state.WINDOW_VISIBLE.store(false);
  *state.WINDOW_POSITION.lock() = {static_cast<double>(x), static_cast<double>(y)};
  schedulePositionPass(state, windows, ++state.window_generation);
  logger()->info("💬 [Notifications] Window created (hidden) at ({}, {})", x, y);
  return {};
}

void hide_notification_window(SharedState& state, const app::Handle& handle) {
  auto* windows = handle.windows;
  if (!windows || !windows->exists(label())) return;
  // Closes the window rather than hiding it, so the next switch-on has to make a new one and the
  // position passes end.
  windows->close(label());
  state.WINDOW_VISIBLE.store(false);
  logger()->info("💬 [Notifications] Window closed");
}

void restore_chat_notifications(SharedState& state, const app::Handle& handle) {
  // The coroutine can outlive this call, so it takes the kept record and its own copy of the
  // handle, not the references.
  core::spawn(restore(core::keep(state), handle), "chat notification restore");
}

}  // namespace chat_notifications
