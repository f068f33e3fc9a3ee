#pragma once
// The scene-switch queue: the enqueue step that the pollers hand each scene-switch redemption to,
// and the one processor task that plays queued switches front to back. A reward that plays on its
// own goes straight into the queue; any other waits in the pending-approval list for the
// streamer. The processor shows each switch for its duration, returns to the master scene unless
// the switch was skipped or overridden meanwhile, and records it in the history. Every wait goes
// through core::clock().
//
// A redemption waiting unfulfilled on Twitch is settled by the play step, not when it is queued:
// canceled (refunded) when OBS refuses the switch or never receives it (not connected, or the
// request could not be written), fulfilled otherwise. Such a switch frees the queue at once and
// goes to the history as "failed" with the reason; a request that went out and got no answer (a
// time-out, the connection gone mid-request) most likely switched, so that switch waits and
// returns as usual, is fulfilled and recorded "completed". A return that cannot reach OBS is kept
// and sent once OBS is connected again, while OBS still shows the switch's scene; a later switch
// drops it.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "features/redemptions/records.h"
#include "features/redemptions/state.h"
#include "core/result.h"

namespace redemptions {

// The scene a viewer typed: the input without leading and trailing white space; none without one.
std::optional<std::string> scene_from_input(const std::optional<std::string>& user_input);

// The scene a redemption of this reward shows: the configured one as stored (even when empty),
// else the scene the viewer typed; none without either.
std::optional<std::string> target_scene_for(const SceneSwitchConfig& config,
                                            const std::optional<std::string>& user_input);

// Finds the reward's configuration in SCENE_SWITCH_CONFIGS (never the settings file) and enqueues
// its switch, playing on its own exactly when the reward is set to fulfil automatically. Returns
// the target scene; fails with "No scene switch config found for this reward" or "No target scene
// specified", queueing nothing.
QCoro::Task<core::Result<std::string>> process_scene_switch_internal(RedemptionsState& state, std::string redemption_id,
                                                                     std::string reward_id, std::string user_name,
                                                                     std::optional<std::string> user_input,
                                                                     SwitchTerms terms = {});

// Appends a switch to the queue (`auto_play`, then starts the processor) or to the pending list,
// with its terms. In chaos mode (the settings' `scene_switch_chaos_mode`; off when they cannot be
// read, and never read for the streamer's own switch) a switch that plays on its own first drops
// the active switch's return and history entry and empties the queue; the pending list is never
// touched.
QCoro::Task<> enqueue_scene_switch(RedemptionsState& state, std::string redemption_id, std::string reward_id,
                                   std::string reward_title, std::string user_name, std::string target_scene,
                                   std::optional<std::uint32_t> duration_seconds, bool auto_play,
                                   SwitchTerms terms = {}, bool chaos_applies = true);

// Starts the queue processor unless one is alive. The processor runs until it finds the queue
// empty.
void start_queue_processor(RedemptionsState& state);

// Ends the processor's wait for the switch on screen, after a skip: the next switch plays now.
void wake_queue_processor(RedemptionsState& state);

// Takes a switch's terms out of SCENE_SWITCH_TERMS (none when it has none).
SwitchTerms take_switch_terms(RedemptionsState& state, const std::string& queue_id);

// Sets the switch's redemption to `status` ("FULFILLED" or "CANCELED") on Twitch when its terms
// say it waits unfulfilled there; nothing otherwise. The error of the request, which is logged.
QCoro::Task<core::Result<>> settle_switch(const QueuedSceneSwitch& entry, const SwitchTerms& terms, std::string status);

}  // namespace redemptions
