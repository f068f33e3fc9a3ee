#pragma once
// What the paired bridge holds: every light with its state, and the groups that hold lights (the
// streamer's rooms). Read afresh on every call; nothing is kept.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "peers/hue/records.h"
#include "peers/hue/state.h"
#include "core/json.h"
#include "core/result.h"

namespace hue {

// Sorted by id read as a number.
QCoro::Task<core::Result<std::vector<Light>>> hue_get_lights(SharedState& state);
// In the order the bridge listed them.
QCoro::Task<core::Result<std::vector<Room>>> hue_get_rooms(SharedState& state);

// One light or group as the bridge describes it. A missing or mistyped member takes its default,
// never an error.
Light lightFrom(const std::string& id, const core::json::Json& light);
Room roomFrom(const std::string& id, const core::json::Json& group);

}  // namespace hue
