// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/ptt/shortcut.h"

namespace ptt {

void registerCommands(commands::Registry& r) {
  // Push-to-talk: a key chord or a mouse button
  r.sync<&ptt::register_ptt_shortcut>("register_ptt_shortcut", {"hotkey"});
  r.sync<&ptt::unregister_ptt_shortcut>("unregister_ptt_shortcut", {});
  r.sync<&ptt::is_ptt_registered>("is_ptt_registered", {});
}

}  // namespace ptt
