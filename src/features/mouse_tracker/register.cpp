// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/mouse_tracker/follow.h"
#include "features/mouse_tracker/server.h"
#include "features/mouse_tracker/settings.h"

namespace mouse_tracker {

void registerCommands(commands::Registry& r) {
  // Mouse follow zoom: tracking, its settings and the cursor server's address
  r.async<&mouse_tracker::start_mouse_tracking>("start_mouse_tracking",
                                                {"sceneName", "sceneItemId", "sourceWidth", "sourceHeight"});
  r.async<&mouse_tracker::stop_mouse_tracking>("stop_mouse_tracking", {});
  r.sync<&mouse_tracker::is_mouse_tracking_active>("is_mouse_tracking_active", {});
  r.async<&mouse_tracker::get_mouse_tracker_settings>("get_mouse_tracker_settings", {});
  r.async<&mouse_tracker::save_mouse_tracker_settings>("save_mouse_tracker_settings", {"settings"});
  r.sync<&mouse_tracker::get_mouse_tracker_url>("get_mouse_tracker_url", {});
}

}  // namespace mouse_tracker
