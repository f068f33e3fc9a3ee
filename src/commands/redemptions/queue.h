#pragma once
// The scene-switch queue as the page sees it, and the master scene that temporary switches return
// to. The steps that move entries between the lists (enqueue, approval, the queue processor, skip
// and clear) work on the same members of RedemptionsState.
#include <QCoro/QCoroTask>

#include <string>

#include "commands/redemptions/records.h"
#include "commands/redemptions/state.h"

namespace twitch {

// The master scene, OBS's program scene, the active switch, the queue, the pending approvals and
// the history (read from its file first when it has not been). Each is copied under its own lock,
// one after the other, so an entry that moves meanwhile may show in two lists or in none. Never
// fails: when OBS does not answer, `current_scene` is null.
QCoro::Task<SceneSwitchQueueStatus> get_scene_switch_queue_status(RedemptionsState& state);

// Any text, the empty one included; the master scene is not saved.
QCoro::Task<> set_master_obs_scene(std::string scene_name, RedemptionsState& state);

}  // namespace twitch
