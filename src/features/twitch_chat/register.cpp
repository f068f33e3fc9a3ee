// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/chat/state.h"
#include "features/chat_notifications/state.h"
#include "features/twitch_chat/control.h"
#include "features/twitch_chat/reader.h"

namespace twitch_chat {

void registerCommands(commands::Registry& r) {
  // Chat: the store of both platforms' lines, its display settings, the pop-out and the floating
  // notifications
  r.async<&twitch_chat::connect_twitch_chat>("connect_twitch_chat", {});
  r.async<&twitch_chat::get_chat_status>("get_chat_status", {});
  r.async<&twitch_chat::get_chat_bot_status>("get_chat_bot_status", {});
  r.async<&twitch_chat::disconnect_twitch_chat>("disconnect_twitch_chat", {});
  r.async<&twitch_chat::set_chat_app_handle>("set_chat_app_handle", {});
  r.async<&twitch_chat::reconnect_chat_sender_with_bot>("reconnect_chat_sender_with_bot", {});
}

}  // namespace twitch_chat
