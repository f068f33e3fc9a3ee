// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/chat_notifications/settings.h"

namespace chat_notifications {

void registerCommands(commands::Registry& r) {
  // Chat: the store of both platforms' lines, its display settings, the pop-out and the floating
  // notifications
  r.async<&chat_notifications::toggle_chat_notifications>("toggle_chat_notifications", {"enabled"});
  r.async<&chat_notifications::get_chat_notification_settings>("get_chat_notification_settings", {});
  r.async<&chat_notifications::save_chat_notification_settings>("save_chat_notification_settings", {"settings"});
}

}  // namespace chat_notifications
