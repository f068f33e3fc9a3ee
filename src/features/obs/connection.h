#pragma once
// Connecting to OBS, disconnecting, and the saved connection: the page's commands over the link. The
// connection's settings are saved before each attempt and forgotten with the disconnect.
#include <QCoro/QCoroTask>

#include "shell/handle.h"
#include "peers/obs/connection.h"
#include "peers/storage.h"
#include "core/result.h"

namespace obs {

QCoro::Task<core::Result<bool>> connect_obs(OBSConnectionConfig config, SharedState& state, app::Handle& handle);
QCoro::Task<core::Result<bool>> disconnect_obs(SharedState& state);
// The saved OBS connection. The page connects with it at start-up, so it carries the password.
QCoro::Task<storage::ObsConfigData> get_saved_obs_config();

}  // namespace obs
