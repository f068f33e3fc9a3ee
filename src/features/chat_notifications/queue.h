#pragma once
// The queue of floating notifications, for the chat store (every line it announces) and the
// overlay server's notification routes (from its own thread).
#include <utility>
#include <vector>

#include "features/chat/records.h"
#include "features/chat_notifications/records.h"
#include "features/chat_notifications/state.h"

namespace chat_notifications {

// Queues the line while notifications are on, and shows the window when it is hidden. Never
// creates the window.
void queue_notification(SharedState& state, const chat::ChatMessage& line);
// Every queued bubble, oldest first, each handed out once.
std::vector<NotificationMessage> drain_notifications(SharedState& state);
ChatNotificationSettings get_settings_for_overlay(SharedState& state);
std::pair<double, double> get_cached_window_position(SharedState& state);
// The page's last bubble has gone: the window hides, so no empty window lies over the screen.
void on_all_notifications_dismissed(SharedState& state);

}  // namespace chat_notifications
