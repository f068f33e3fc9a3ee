// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/twitch_chat/state.h"
#include "peers/obs/state.h"

#include "features/event_hooks/dispatch.h"
#include "features/event_hooks/store.h"

namespace event_hooks {

void registerCommands(commands::Registry& r) {
  // Automations and event hooks: their files, read and written off the event loop, the runner and
  // the hooks' test
  r.async<&event_hooks::get_event_hooks>("get_event_hooks", {});
  r.async<&event_hooks::save_event_hook>("save_event_hook", {"hook"});
  r.async<&event_hooks::delete_event_hook>("delete_event_hook", {"hookId"});
  r.async<&event_hooks::toggle_event_hook>("toggle_event_hook", {"hookId", "enabled"});
  r.async<&event_hooks::test_event_hook>("test_event_hook", {"hookId"});
}

}  // namespace event_hooks
