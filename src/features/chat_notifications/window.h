#pragma once
// The notification window: borderless, see-through, on top, never taking focus and letting every
// click through, in the primary screen's top-right corner, showing the overlay server's
// notification page. Made hidden; shown by a new line, hidden when the page's last bubble goes,
// closed when notifications are switched off. Main thread only.
#include <string_view>

#include "features/chat_notifications/state.h"
#include "core/result.h"

namespace chat_notifications {

inline constexpr std::string_view kWindowLabel = "chat-notifications";
// On the overlay server, whose port is the one in force.
inline constexpr std::string_view kWindowPath = "/notifications";

// Shows the window when it exists; otherwise makes it, hidden, and starts its position cache.
core::Result<> show_notification_window(SharedState& state, const app::Handle& handle);
// Closes (destroys) the window when there is one.
void hide_notification_window(SharedState& state, const app::Handle& handle);

// The setup hook's step: when notifications were on in the last run, the window is made again,
// hidden, 1.5 seconds later. Returns at once.
void restore_chat_notifications(SharedState& state, const app::Handle& handle);

}  // namespace chat_notifications
