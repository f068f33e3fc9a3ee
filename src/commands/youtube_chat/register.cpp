// The commands of this module: name, argument keys in parameter order, kind.
#include "commands/registry.h"

#include "commands/chat/state.h"
#include "commands/chat_notifications/state.h"
#include "commands/youtube_chat/live.h"
#include "commands/youtube_chat/settings.h"

namespace commands {

void registerYoutubeChat(Registry& r) {
  // YouTube live chat: its settings, finding the live broadcast, the connection and its status
  r.async<&youtube_chat::set_youtube_app_handle>("set_youtube_app_handle", {});
  r.async<&youtube_chat::get_youtube_settings>("get_youtube_settings", {});
  r.async<&youtube_chat::save_youtube_settings_cmd>("save_youtube_settings_cmd", {"settings"});
  r.async<&youtube_chat::detect_youtube_live_divede>("detect_youtube_live_divede", {"apiKey", "channelId"});
  r.async<&youtube_chat::connect_youtube_chat>("connect_youtube_chat", {});
  r.async<&youtube_chat::disconnect_youtube_chat>("disconnect_youtube_chat", {});
  r.async<&youtube_chat::get_youtube_chat_status>("get_youtube_chat_status", {});
}

}  // namespace commands
