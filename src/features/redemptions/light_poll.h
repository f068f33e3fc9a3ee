#pragma once
// One polling round for the light-scene rewards, outside the background loop: for every
// configured reward, the platform's newest unfulfilled and then fulfilled redemptions; each one
// not handled before and at most 300 seconds old goes, in the order viewers redeemed them, to
// process_smart_home_internal, and one listed as unfulfilled is then marked fulfilled, whatever
// the reward's `auto_fulfill` says. A reward the platform no longer knows (404) loses its
// configuration. Handled ids are kept as
// processed.h says; the round ends by trimming them to the newest 500.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "features/redemptions/state.h"
#include "peers/twitch/state.h"
#include "core/result.h"

namespace redemptions {

// The scenes activated, in the order handled. Fails with "Not authenticated" or "No user ID"
// before any request; nothing else fails the round.
QCoro::Task<core::Result<std::vector<std::string>>> poll_smart_home_redemptions(RedemptionsState& state,
                                                                                twitch::SharedState& session);

}  // namespace redemptions
