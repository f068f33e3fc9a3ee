#pragma once
// One polling round for the scene-switch rewards, outside the background loop: for every
// configured reward, the platform's newest unfulfilled and then fulfilled redemptions; each one
// not handled before and at most 300 seconds old goes, in the order viewers redeemed them, to the
// scene-switch queue (process_scene_switch_internal), whose play step settles it on Twitch with the
// session's token. A reward the platform no longer knows (404) loses its configuration. Handled
// ids go into PROCESSED_REDEMPTIONS, shared with the loop and EventSub; the round ends by trimming
// them to the newest 500.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "features/redemptions/state.h"
#include "peers/twitch/state.h"
#include "core/result.h"

namespace redemptions {

// The target scenes the queue accepted, in the order handled. Fails with "Not authenticated"
// before any request when the session lacks its token or user id; nothing else fails the round.
QCoro::Task<core::Result<std::vector<std::string>>> poll_scene_switch_redemptions(RedemptionsState& state,
                                                                                  twitch::SharedState& session);

}  // namespace redemptions
