#pragma once
// The scene-switch queue as the page sees it, and the master scene that temporary switches return
// to. The steps that move entries between the lists (enqueue, approval, the queue processor, skip
// and clear) work on the same members of RedemptionsState.
#include <QCoro/QCoroTask>

#include <string>

#include "features/redemptions/records.h"
#include "features/redemptions/state.h"
#include "core/result.h"

namespace redemptions {

// The master scene, OBS's program scene, the active switch, the queue, the pending approvals and
// the history (read from its file first when it has not been). Each is copied under its own lock,
// one after the other, so an entry that moves meanwhile may show in two lists or in none. Never
// fails: when OBS does not answer, `current_scene` is null.
QCoro::Task<SceneSwitchQueueStatus> get_scene_switch_queue_status(RedemptionsState& state);

// Any text, the empty one included; the master scene is not saved.
QCoro::Task<> set_master_obs_scene(std::string scene_name, RedemptionsState& state);

// Moves a pending switch to the end of the queue and starts the processor; its redemption is
// fulfilled when it plays. Fails with "Redemption not found in pending queue".
QCoro::Task<core::Result<>> approve_scene_switch(std::string queueId, RedemptionsState& state);
// Drops a pending switch without a history entry and refunds (cancels) its redemption when it
// waits unfulfilled on Twitch. Fails as approve_scene_switch does, or, once the switch is dropped,
// with "Rejected, but Twitch did not refund the redemption: {}".
QCoro::Task<core::Result<>> reject_scene_switch(std::string queueId, RedemptionsState& state);
// Ends the switch on screen: it goes to the history as "skipped" and the processor does not return
// for it. Then OBS goes to the master scene, when one is set (its outcome ignored), and the
// next queued switch plays at once; the processor is started, even when nothing was on screen.
// Never fails.
QCoro::Task<> skip_scene_switch(RedemptionsState& state);
// Empties the queue of switches waiting to play; the pending list and the active switch stay.
QCoro::Task<> clear_scene_switch_queue(RedemptionsState& state);

}  // namespace redemptions
