#pragma once
// The page's list of timers, kept in "timers.json" so it survives a restart and the timers
// overlay can serve it. The back end never looks inside the value.
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace settings {

// The saved value, or an empty array when there is no file.
core::Result<core::json::Json> load_timers();
core::Result<> save_timers(core::json::Json timers);

// The file's text: pretty-printed with two-space indent, object members in ascending byte order
// of their keys, no line break at the end.
std::string timersText(const core::json::Json& timers);

}  // namespace settings
