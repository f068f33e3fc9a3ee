#pragma once
// The streamer's own "Switch Scene" on a listed redemption: the switch goes through the queue in
// turn like any other, without waiting for approval (the click is the approval), and the
// redemption counts as acted on, so no road plays it again.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "features/redemptions/state.h"
#include "peers/twitch/state.h"
#include "core/result.h"

namespace redemptions {

// Returns the target scene once the switch is queued. A permanent switch (no duration) becomes the
// master scene when it plays; a temporary one returns to the reward's return scene, else the
// master, else the scene OBS showed before it, and makes that the master when none is set. Its
// redemption is fulfilled when OBS shows the scene and refunded when OBS refuses it. A redemption
// waiting for approval is approved. Fails with "No scene switch config found for this reward", "No
// target scene specified", or "This redemption was already handled" for one acted on before.
QCoro::Task<core::Result<std::string>> process_scene_switch_redemption(std::string redemptionId, std::string rewardId,
                                                                       std::optional<std::string> userInput,
                                                                       RedemptionsState& state,
                                                                       twitch::SharedState& session);

}  // namespace redemptions
