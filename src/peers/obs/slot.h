#pragma once
// The one OBS connection slot: empty while OBS is not connected.
#include <memory>

#include <QCoro/QCoroTask>

#include "core/async.h"

namespace obs {

class Connection;

using ConnectionSlot = core::AsyncGuarded<std::shared_ptr<Connection>>;
ConnectionSlot& OBS_WS();

// Exit clean-up: takes the connection out of the slot and releases it.
QCoro::Task<> cleanup_obs_connection();

}  // namespace obs
