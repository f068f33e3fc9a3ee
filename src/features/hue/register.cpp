// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/hue/bridge.h"
#include "features/hue/control.h"
#include "features/hue/lights.h"
#include "features/hue/scenes.h"

namespace hue {

// Makes the page's Hue functions callable by name. The keys are plain strings matched to
// parameters by position, so reordering a function's parameters means reordering its keys here.
// The shared state has no key: hue_toggle_light takes three parameters but lists only "lightId"
// and "on". The helpers that read the saved pairing, such as set_color_direct and
// activate_scene_internal, are not registered here.
void registerCommands(commands::Registry& r) {
  // Hue bridge: discovery, pairing, lights, rooms and scenes
  r.async<&hue::hue_discover_bridges>("hue_discover_bridges", {});
  r.async<&hue::hue_link_bridge>("hue_link_bridge", {"bridgeIp"});
  r.async<&hue::hue_set_credentials>("hue_set_credentials", {"bridgeIp", "username"});
  r.async<&hue::hue_restore>("hue_restore", {});
  r.async<&hue::hue_disconnect>("hue_disconnect", {});
  r.async<&hue::get_hue_status>("get_hue_status", {});
  r.async<&hue::hue_get_lights>("hue_get_lights", {});
  r.async<&hue::hue_get_rooms>("hue_get_rooms", {});
  r.async<&hue::hue_toggle_light>("hue_toggle_light", {"lightId", "on"});
  r.async<&hue::hue_set_brightness>("hue_set_brightness", {"lightId", "brightness"});
  r.async<&hue::hue_set_color>("hue_set_color", {"lightId", "hueDegrees", "saturation"});
  r.async<&hue::hue_toggle_room>("hue_toggle_room", {"roomId", "on"});
  r.async<&hue::hue_set_room_brightness>("hue_set_room_brightness", {"roomId", "brightness"});
  r.async<&hue::hue_get_scenes>("hue_get_scenes", {});
  r.async<&hue::hue_activate_scene>("hue_activate_scene", {"sceneId", "groupId"});
}

}  // namespace hue
