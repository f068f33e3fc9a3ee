#pragma once
// The Timeline screen's edits of the plan. Each is made in memory, the file written, and the
// state answered; a failed write is only logged. Section ids are compared byte for byte.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "features/timeline/records.h"
#include "core/result.h"
#include "features/timeline/state.h"

namespace timeline {

// A new section with a fresh id, after any that start at the same minute.
QCoro::Task<core::Result<TimelineState>> timeline_add_section(std::string key, std::optional<std::string> subkey,
                                                              std::uint32_t start_minutes,
                                                              std::uint32_t duration_minutes, std::string color,
                                                              SharedState& state);
// Replaces the first section with the same id, then sorts; an unknown id changes nothing but
// still saves.
QCoro::Task<core::Result<TimelineState>> timeline_update_section(TimelineSection section, SharedState& state);
// Removes every section with the id.
QCoro::Task<core::Result<TimelineState>> timeline_remove_section(std::string section_id, SharedState& state);
// The whole plan as given, in the given order.
QCoro::Task<core::Result<TimelineState>> timeline_update_config(TimelineConfig config, SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_set_theme(TimelineTheme theme, SharedState& state);

}  // namespace timeline
