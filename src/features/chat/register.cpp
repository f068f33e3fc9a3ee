// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/chat/popout.h"
#include "features/chat/settings.h"
#include "features/chat/store.h"

namespace chat {

void registerCommands(commands::Registry& r) {
  // Chat: the store of both platforms' lines, its display settings, the pop-out and the floating
  // notifications
  r.sync<&chat::get_chat_messages>("get_chat_messages", {"limit"});
  r.sync<&chat::clear_chat_messages>("clear_chat_messages", {});
  r.async<&chat::get_chat_settings>("get_chat_settings", {});
  r.async<&chat::save_chat_settings>("save_chat_settings", {"settings"});
  r.sync<&chat::get_chat_overlay_data>("get_chat_overlay_data", {});
  r.sync<&chat::open_chat_popout>("open_chat_popout", {});
}

}  // namespace chat
