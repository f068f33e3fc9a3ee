#pragma once
// The channel's custom channel-point rewards and their waiting redemptions, through Helix. Every
// call reads the signed-in broadcaster's session and asks the platform anew; nothing is kept.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "peers/twitch/state.h"
#include "peers/twitch/reward_records.h"
#include "core/result.h"

namespace twitch {

// The rewards this application may manage, in the platform's order.
QCoro::Task<core::Result<std::vector<CustomReward>>> get_custom_rewards(SharedState& state);
QCoro::Task<core::Result<CustomReward>> create_custom_reward(SharedState& state, CreateRewardRequest request);
QCoro::Task<core::Result<CustomReward>> update_custom_reward(SharedState& state, UpdateRewardRequest request);
QCoro::Task<core::Result<bool>> delete_custom_reward(SharedState& state, std::string rewardId);

// At most ten waiting redemptions of the channel's first five rewards, newest first.
QCoro::Task<core::Result<std::vector<Redemption>>> get_redemptions(SharedState& state);

// Marks one redemption "FULFILLED" or "CANCELED". Also what the redemption handling calls when
// it fulfils a redemption itself.
QCoro::Task<core::Result<bool>> update_redemption_status(SharedState& state, std::string rewardId,
                                                         std::string redemptionId, std::string status);

}  // namespace twitch
