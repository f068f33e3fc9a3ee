/*
 * Carries chat lines to the notification page through a bounded queue and shows or hides the
 * window to match. A new line is stamped and queued, and then the window is shown if it exists.
 * The page's side drains the queue and reports when its last bubble has gone, which hides the
 * window again.
 */
#include "features/chat_notifications/queue.h"

#include <chrono>

#include "features/chat_notifications/window.h"
#include "core/logging.h"
#include "shell/windows.h"

namespace chat_notifications {
namespace {

// A clock set before 1970 gives 0; without the test, -1 would turn into 18446744073709551615.
std::uint64_t unixMillis(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Shows or hides the window when the flag is not yet `visible`, a handle is stored and the
// window exists; the request is sent in the same hold of the handle's lock as the test.
template <class Log>
void setVisible(SharedState& state, bool visible, Log&& log) {
  if (state.WINDOW_VISIBLE.load() == visible) return;
  state.NOTIFICATION_APP_HANDLE.with([&](std::optional<app::Handle>& handle) {
    // Tested again under the lock, since another thread may have changed the flag after the
    // unlocked test above.
    if (state.WINDOW_VISIBLE.load() == visible) return;
    if (!handle || !handle->windows || !handle->windows->exists(std::string(kWindowLabel))) return;
    if (visible) handle->windows->show(std::string(kWindowLabel));
    else handle->windows->hide(std::string(kWindowLabel));
    state.WINDOW_VISIBLE.store(visible);
    log();
  });
}

}  // namespace

void queue_notification(SharedState& state, const chat::ChatMessage& line) {
  if (!state.NOTIFICATIONS_ENABLED.load()) return;
  NotificationMessage bubble{line.id,      line.platform, line.username,
                             line.message, line.color,    unixMillis(std::chrono::system_clock::now())};
  {
    // The block frees the queue before setVisible takes the handle's lock. With 20 bubbles
    // waiting, a new one makes 21 and the oldest is dropped.
    auto queue = state.NOTIFICATION_QUEUE.lock();
    queue->push_back(std::move(bubble));
    while (queue->size() > kQueuedNotifications) queue->pop_front();
  }
  setVisible(state, true, [] {
    core::log("chat_notifications")->info("💬 [Notifications] Window shown (new notification arrived)");
  });
}

std::vector<NotificationMessage> drain_notifications(SharedState& state) {
  // Moving out and clearing share one hold, so a line queued meanwhile is neither lost nor handed
  // out twice.
  auto queue = state.NOTIFICATION_QUEUE.lock();
  std::vector<NotificationMessage> all(std::make_move_iterator(queue->begin()), std::make_move_iterator(queue->end()));
  queue->clear();
  return all;
}

ChatNotificationSettings get_settings_for_overlay(SharedState& state) { return state.NOTIFICATION_SETTINGS.snapshot(); }

std::pair<double, double> get_cached_window_position(SharedState& state) { return state.WINDOW_POSITION.snapshot(); }

void on_all_notifications_dismissed(SharedState& state) {
  setVisible(state, false, [] {
    core::log("chat_notifications")->info("💬 [Notifications] Window hidden (all notifications dismissed)");
  });
}

}  // namespace chat_notifications
