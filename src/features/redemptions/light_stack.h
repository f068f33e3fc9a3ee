#pragma once
// Light-scene rewards ("smart home" in the system's names): a redemption activates a Hue scene on
// a group, for good or for the reward's duration. A permanent change becomes the master scene, the
// lights' resting state, and ends every temporary change. A temporary change goes on a stack with
// the scene it gives way to (the master as it was, else the reward's return scene, which then
// becomes the master); when its time is up it leaves the stack, and only the newest change
// restores the lights, so overlapping changes end on the scene that was in force underneath.
//
// Locks: MASTER_HUE_SCENE may be held while ACTIVE_SCENE_CHANGES is taken, never the other way
// round; neither is held across a request to the bridge or to Twitch. Expiry waits go through
// core::clock(). Nothing here survives a restart but the history's file.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "peers/hue/state.h"
#include "features/redemptions/records.h"
#include "features/redemptions/state.h"
#include "peers/twitch/state.h"
#include "core/result.h"

namespace redemptions {

// A copy of the master scene, none when it has not been set.
QCoro::Task<std::optional<HueSceneOnGroup>> get_scene_to_return_to(RedemptionsState& state);

// Recalls the scene on the group (empty: group "0") of the bridge saved in "hue_config.json",
// waiting at most 10 seconds. Fails with "No Hue credentials saved", "Failed to activate scene: {}"
// for no answer, "Failed to activate scene: {status} - {body}" for a status outside 200 to 299, and
// "Failed to activate scene: {reason}" for an answer that holds only error items.
QCoro::Task<core::Result<>> activate_hue_scene_direct(std::string scene_id, std::string group_id);

// Waits `seconds` on core::clock(), then handles the change's expiry. Detached; nothing cancels it.
void smart_home_expiry_timer(RedemptionsState& state, std::string redemption_id, std::uint32_t seconds);
// Takes the change off the stack; when it was the newest, restores the scene it recorded (a
// failure is logged only). A change already gone (cleared, or ended by a permanent change) leaves
// the lights alone.
QCoro::Task<> handle_scene_expiration(RedemptionsState& state, std::string redemption_id);

// Applies one light-scene redemption that a road (EventSub or a poller) took: the scene from the
// reward's configuration (SMART_HOME_CONFIGS, filled from the settings when empty) or else the
// viewer's trimmed input, activated through activate_hue_scene_direct, recorded in the history
// and, when temporary, pushed with its expiry. Returns the scene; fails with "No smart home config
// found for this reward", "No Hue scene specified" or the activation's error. Never fulfils.
QCoro::Task<core::Result<std::string>> process_smart_home_internal(RedemptionsState& state, std::string redemption_id,
                                                                   std::string reward_id, std::string user_name,
                                                                   std::optional<std::string> user_input);

// The same for a redemption handed over directly, with three differences: chaos mode (the
// settings' `smart_home_chaos_mode`) first ends every temporary change; the scene is activated
// through the Hue command on the shared state's bridge; a reward set to fulfil automatically is
// marked fulfilled after the activation, and canceled (refunded) when the bridge did not make the
// change. A failed fulfilment is reported after the history and
// the expiry are in place, so the temporary scene never stays for good.
QCoro::Task<core::Result<std::string>> process_smart_home_redemption(std::string redemptionId, std::string rewardId,
                                                                     std::string userName,
                                                                     std::optional<std::string> userInput,
                                                                     RedemptionsState& state, hue::SharedState& hue,
                                                                     twitch::SharedState& session);

// Whether a failed light-scene redemption failed at the bridge: no answer, a status outside 200
// to 299, or an error item inside its answer (each carries the bridge's status or a transport
// kind). A reward without a configuration or a scene, or no saved or paired bridge, is not.
bool bridge_failed_change(const core::Error& error);
// Whether a redemption of this reward that failed with `why` is to be refunded: its reward is set
// to fulfil automatically and the bridge did not make the change. (The caller knows whether
// Twitch still lists it unfulfilled, which alone can be canceled.)
QCoro::Task<bool> light_refund_due(RedemptionsState& state, std::string reward_id, core::Error why);

// The master scene, the scene showing, the stack (oldest first, with the seconds each has left)
// and the history (read from its file first when it has not been).
QCoro::Task<SmartHomeQueueStatus> get_smart_home_queue_status(RedemptionsState& state);
// Sets the master scene; the stack and the lights stay as they are.
QCoro::Task<> set_master_hue_scene(std::string sceneId, std::string groupId, RedemptionsState& state);
// Ends every temporary change without touching the lights; their expiries later find nothing.
QCoro::Task<> clear_smart_home_queue(RedemptionsState& state);

}  // namespace redemptions
