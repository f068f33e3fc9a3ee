// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/chat/state.h"
#include "features/chat_notifications/state.h"
#include "features/youtube_chat/live.h"
#include "features/youtube_chat/settings.h"

namespace youtube_chat {

void registerCommands(commands::Registry& r) {
  // YouTube live chat: its settings, finding the live broadcast, the connection and its status
  r.async<&youtube_chat::set_youtube_app_handle>("set_youtube_app_handle", {});
  r.async<&youtube_chat::get_youtube_settings>("get_youtube_settings", {});
  r.async<&youtube_chat::save_youtube_settings_cmd>("save_youtube_settings_cmd", {"settings"});
  r.async<&youtube_chat::detect_youtube_live_divede>("detect_youtube_live_divede", {"apiKey", "channelId"});
  r.async<&youtube_chat::connect_youtube_chat>("connect_youtube_chat", {});
  r.async<&youtube_chat::disconnect_youtube_chat>("disconnect_youtube_chat", {});
  r.async<&youtube_chat::get_youtube_chat_status>("get_youtube_chat_status", {});
}

}  // namespace youtube_chat
