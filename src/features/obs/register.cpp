// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/obs/diagnostics.h"
#include "features/obs/connection.h"
#include "features/obs/filters.h"
#include "features/obs/inputs.h"
#include "features/obs/outputs.h"
#include "features/obs/replay.h"
#include "features/obs/scene_items.h"
#include "features/obs/scenes.h"
#include "features/obs/status.h"

namespace obs {

// Binds each command name to its coroutine through the template argument. Keys stand for
// parameters by position, not by spelling: "inputName" feeds input_name because both come first.
// The trailing SharedState& gets no key, which is why get_inputs has an empty list. When a
// parameter is added, removed or moved in a function, its key list here must change with it.
void registerCommands(commands::Registry& r) {
  // OBS control: connection, request log, scenes and scene items
  r.async<&obs::connect_obs>("connect_obs", {"config"});
  r.async<&obs::disconnect_obs>("disconnect_obs", {});
  r.async<&obs::get_saved_obs_config>("get_saved_obs_config", {});
  // Yields the plain summary rather than a core::Result, so this command has no error for the
  // caller to handle.
  r.async<&obs::get_obs_diagnostics>("get_obs_diagnostics", {});
  r.async<&obs::get_scenes>("get_scenes", {});
  r.async<&obs::switch_scene>("switch_scene", {"sceneName"});
  r.async<&obs::get_scene_collections>("get_scene_collections", {});
  r.async<&obs::get_scene_item_id>("get_scene_item_id", {"sceneName", "sourceName"});
  r.async<&obs::get_scene_items>("get_scene_items", {"sceneName"});
  r.async<&obs::get_scene_item_transform>("get_scene_item_transform", {"sceneName", "sceneItemId"});
  // Thirteen keys for the thirteen parameters before the state. The bounds type sits between the
  // scale and the crop keys, while the bounds sizes come last, as in the function. Exchanging two
  // neighbours of one type, such as cropLeft and cropRight, would still compile and silently swap
  // their values.
  r.async<&obs::set_scene_item_transform>(
      "set_scene_item_transform",
      {"sceneName", "sceneItemId", "positionX", "positionY", "scaleX", "scaleY", "boundsType", "cropLeft", "cropRight",
       "cropTop", "cropBottom", "boundsWidth", "boundsHeight"});
  r.async<&obs::get_source_screenshot>("get_source_screenshot", {"sourceName"});
  r.async<&obs::restart_display_capture>("restart_display_capture", {});

  // OBS control: inputs, audio levels and status, filters, streaming, recording, outputs, replay buffer
  r.async<&obs::get_inputs>("get_inputs", {});
  r.async<&obs::get_input_mute>("get_input_mute", {"inputName"});
  r.async<&obs::set_input_mute>("set_input_mute", {"inputName", "muted"});
  r.async<&obs::toggle_mute>("toggle_mute", {"inputName"});
  r.async<&obs::get_input_volume>("get_input_volume", {"inputName"});
  // The volume here is a percent held in a std::uint8_t; the next command takes a double in
  // decibels, and each returns its own unit.
  r.async<&obs::set_input_volume>("set_input_volume", {"inputName", "volume"});
  r.async<&obs::set_input_volume_db>("set_input_volume_db", {"inputName", "volumeDb"});
  r.async<&obs::get_audio_levels>("get_audio_levels", {});
  r.async<&obs::get_obs_status>("get_obs_status", {});
  r.async<&obs::get_source_filters>("get_source_filters", {"sourceName"});
  r.async<&obs::set_source_filter_enabled>("set_source_filter_enabled", {"sourceName", "filterName", "enabled"});
  r.async<&obs::toggle_divede>("toggle_divede", {});
  r.async<&obs::toggle_recording>("toggle_recording", {});
  r.async<&obs::get_divede_status>("get_divede_status", {});
  r.async<&obs::get_outputs>("get_outputs", {});
  r.async<&obs::get_output_settings>("get_output_settings", {});
  r.async<&obs::start_replay_buffer>("start_replay_buffer", {});
  r.async<&obs::stop_replay_buffer>("stop_replay_buffer", {});
  r.async<&obs::toggle_replay_buffer>("toggle_replay_buffer", {});
  r.async<&obs::get_replay_buffer_status>("get_replay_buffer_status", {});
  r.async<&obs::save_replay_buffer>("save_replay_buffer", {});
}

}  // namespace obs
