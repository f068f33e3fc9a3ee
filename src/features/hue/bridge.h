#pragma once
// Finding bridges, pairing with one through its link button, and the pairing's state: the page's
// commands fill and clear the shared Hue state and keep "hue_config.json" beside it.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "peers/hue/records.h"
#include "peers/hue/state.h"
#include "core/result.h"

namespace hue {

QCoro::Task<core::Result<std::vector<HueBridge>>> hue_discover_bridges();
// Pairs with the bridge at this address (the streamer has just pressed its link button) and
// returns the user name it issued.
QCoro::Task<core::Result<std::string>> hue_link_bridge(std::string bridgeIp, SharedState& state);
QCoro::Task<core::Result<>> hue_set_credentials(std::string bridgeIp, std::string username, SharedState& state);
// Takes the saved pairing up again when its bridge answers; an unreachable bridge is a status.
QCoro::Task<core::Result<HueStatus>> hue_restore(SharedState& state);
QCoro::Task<core::Result<>> hue_disconnect(SharedState& state);
QCoro::Task<core::Result<HueStatus>> get_hue_status(SharedState& state);

}  // namespace hue
