#pragma once
// The notification settings in chat_notification_settings.json, read once a run, and the page's
// commands that switch notifications on and off and keep the settings.
#include <QCoro/QCoroTask>

#include "features/chat_notifications/records.h"
#include "features/chat_notifications/state.h"
#include "core/result.h"

namespace chat_notifications {

// Reads the file the first time in a run (defaults when it is missing or unusable).
QCoro::Task<> ensure_settings_loaded(SharedState& state);

// Commands of the page.
// On: the window is made (hidden) or, when it is there, shown. Off: the window is closed and the
// queue emptied. The choice is kept in the file; a failed write is only logged, since the switch
// took effect.
QCoro::Task<core::Result<>> toggle_chat_notifications(bool enabled, SharedState& state, app::Handle& handle);
QCoro::Task<ChatNotificationSettings> get_chat_notification_settings(SharedState& state);
// Neither makes, shows nor closes the window, even when `enabled` changes; a failed write still
// leaves the settings in memory for this run.
QCoro::Task<core::Result<>> save_chat_notification_settings(ChatNotificationSettings settings, SharedState& state);

}  // namespace chat_notifications
