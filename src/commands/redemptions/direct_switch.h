#pragma once
// A scene-switch redemption handled at once, outside the queue: OBS switches now, the master scene
// is kept up to date, the redemption is marked fulfilled where the reward asks for it, and a
// temporary switch gets its own timed return.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "commands/obs/state.h"
#include "commands/redemptions/state.h"
#include "commands/twitch/state.h"
#include "core/result.h"

namespace twitch {

// Returns the target scene. A permanent switch (no duration) makes the target the master scene
// first and holds the master across both requests. A temporary one returns to the reward's return
// scene, else the master, else the scene this program last switched OBS to, and makes that the
// master when none is set. A failed fulfilment is reported after the return has been scheduled,
// so the temporary scene never stays for good.
QCoro::Task<core::Result<std::string>> process_scene_switch_redemption(std::string redemptionId, std::string rewardId,
                                                                       std::optional<std::string> userInput,
                                                                       RedemptionsState& state, obs::SharedState& obsState,
                                                                       twitch::SharedState& session);

// After `seconds` on core::clock(), switches OBS to `scene`, whatever is on screen by then; only
// logs the outcome. Nothing cancels it.
void scene_switch_return_timer(std::string scene, std::uint32_t seconds);

}  // namespace twitch
