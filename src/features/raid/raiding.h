#pragma once
// Starting and cancelling a raid from the signed-in broadcaster's channel. Both are single Helix
// calls: the pending raid lives at Twitch, nothing is kept here, and every refusal becomes one
// sentence the Smart Raid screen shows as it stands.
#include <QCoro/QCoroTask>

#include <string>

#include "peers/twitch/state.h"
#include "core/result.h"

namespace raid {

// Texts the screen recognises: the second raid Twitch refuses while one is pending.
inline constexpr const char* kRaidInProgress =
    "You already have a raid in progress. Cancel it first or wait for it to complete.";

// Commands. Both answer true, or fail with "Not authenticated" or "No user ID" before anything
// is sent, or with Twitch's refusal told in a sentence.
QCoro::Task<core::Result<bool>> start_raid(twitch::SharedState& state, std::string toBroadcasterId);
// A raid that is no longer pending (404) counts as cancelled.
QCoro::Task<core::Result<bool>> cancel_raid(twitch::SharedState& state);

}  // namespace raid
