#pragma once
// Steps shared by the one-round poll commands of light-scene and scene-switch rewards, which say
// what they do under their area's tag ("[SmartHome]", "[SceneSwitch]"). Unlike the background
// loop, they report failed listings and fulfil through the session's redemption-status command.
#include <QCoro/QCoroTask>

#include <string>
#include <string_view>

#include "features/redemptions/state.h"
#include "peers/twitch/reward_records.h"
#include "peers/twitch/state.h"
#include "core/result.h"

namespace redemptions {

// Drops a reward's configurations from its cache and the settings file; the error of the write.
using RemoveRewardConfig = QCoro::Task<core::Result<>> (*)(RedemptionsState&, std::string);

// A listing that brought no redemptions: a 404 drops the reward's configuration (the platform no
// longer knows it), any other refusal is logged with its status and body, an answer that does not
// read only when `logUnreadable`, no answer not at all.
QCoro::Task<> report_failed_round_listing(RedemptionsState& state, std::string_view tag, const core::Error& error,
                                          const std::string& reward_id, RemoveRewardConfig remove, bool logUnreadable);

// Marks an acted-on redemption fulfilled when the platform listed it as unfulfilled (it refuses to
// change one it lists as fulfilled), and logs the outcome.
QCoro::Task<> fulfil_after_round(twitch::SharedState& session, std::string_view tag, std::string_view status,
                                 const std::string& reward_id, const twitch::TwitchRedemption& row);

}  // namespace redemptions
