#pragma once
// The program scene on the connection alone, for every subsystem that switches or reads it: the
// record's connected flag is not looked at.
#include <QCoro/QCoroTask>

#include <string>

#include "peers/obs/state.h"
#include "core/json.h"
#include "core/result.h"

namespace obs {

QCoro::Task<core::Result<>> switch_scene_direct(Session& session, std::string scene_name);
QCoro::Task<core::Result<std::string>> get_current_scene_direct(Session& session);

// The data of a request that names one scene.
core::json::Json scene_request(const std::string& scene);

}  // namespace obs
