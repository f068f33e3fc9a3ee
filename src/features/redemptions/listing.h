#pragma once
// The two Helix requests of the redemption pollers: the latest redemptions of one reward in one
// status, and marking one redemption fulfilled on the loop's own credentials.
#include <QCoro/QCoroTask>

#include <string>
#include <string_view>
#include <vector>

#include "peers/twitch/api.h"
#include "peers/twitch/reward_records.h"
#include "core/result.h"

namespace redemptions {

// Each reward is asked for in both statuses, in this order: a redemption the platform already
// lists as fulfilled is still acted on, but never fulfilled again.
inline constexpr std::string_view kPolledStatuses[] = {"UNFULFILLED", "FULFILLED"};
inline constexpr std::string_view kUnfulfilled = "UNFULFILLED";

// The platform's first 10 redemptions of the reward in `status`, sorted "NEWEST" or "OLDEST", in
// the order received. The error of a refusal is Refused with the HTTP status and the answer's body
// as its text ("Could not read error body" when it broke off); no answer is Transport or TimedOut,
// an answer that does not read BadInput.
QCoro::Task<core::Result<std::vector<twitch::TwitchRedemption>>> list_reward_redemptions(twitch::Credentials who,
                                                                                         std::string reward_id,
                                                                                         std::string_view status,
                                                                                         std::string_view sort);

// Sets the redemption's status, sent as it stands. Fails with "Request failed: {}" when no answer
// came and "API returned {}" with the status ("400 Bad Request") when the platform refused.
QCoro::Task<core::Result<>> update_redemption_status_internal(twitch::Credentials who, std::string reward_id,
                                                              std::string redemption_id, std::string status);

}  // namespace redemptions
