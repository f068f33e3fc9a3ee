#pragma once
// The floating notifications' state record: the queue of bubbles the notification page has not
// fetched yet, the settings, and what is known of the window. The queue is filled by the chat
// readers, drained by the overlay server's thread; the window is made and closed on the main
// thread. No operation holds two of the locks at once.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "features/chat_notifications/records.h"
#include "shell/handle.h"
#include "core/async.h"
#include "core/guarded.h"
#include "core/lifetime.h"

namespace chat_notifications {

// The bubbles kept for the page; older ones leave as new ones come.
inline constexpr std::size_t kQueuedNotifications = 20;

struct SharedState {
  // Set with the settings' `enabled` by every writer; the queue reads only this.
  std::atomic<bool> NOTIFICATIONS_ENABLED{false};
  core::Guarded<std::deque<NotificationMessage>> NOTIFICATION_QUEUE;
  core::Guarded<ChatNotificationSettings> NOTIFICATION_SETTINGS;
  // The handle for code that is given none (a new line, the page's dismissal). A test of the
  // window's visibility and the show or hide it leads to happen in one hold of this lock, so the
  // flag always matches the last request sent.
  core::Guarded<std::optional<app::Handle>> NOTIFICATION_APP_HANDLE;
  // The window's top-left corner in global logical points, for the page's hover test.
  core::Guarded<std::pair<double, double>> WINDOW_POSITION;
  std::atomic<bool> WINDOW_VISIBLE{false};
  std::atomic<bool> SETTINGS_LOADED{false};

  // The settings file's reads and writes, one at a time in call order, each with its change of
  // the settings in memory.
  core::AsyncMutex settings_file_turns;
  // Main thread: which window's position cache is the live one; an earlier one ends at its pass.
  std::uint64_t window_generation = 0;
  // Timers and tasks on the event loop keep the record through this and end once it has ended.
  core::Lifetime lifetime;
};

}  // namespace chat_notifications
