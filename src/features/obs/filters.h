#pragma once
// Source filters: list a source's filters, switch one on or off, and the timed toggle that other
// subsystems (automations, event hooks) use to switch a filter now and back after some seconds.
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peers/obs/state.h"
#include "peers/obs/readings.h"
#include "core/result.h"

namespace obs {

QCoro::Task<core::Result<std::vector<SourceFilter>>> get_source_filters(std::string source_name, SharedState& state);
// Returns `enabled` once OBS accepted the change.
QCoro::Task<core::Result<bool>> set_source_filter_enabled(std::string source_name, std::string filter_name,
                                                          bool enabled, SharedState& state);

// Sets the filter and, with a duration, sets the opposite state that many seconds later from a
// detached task (0 reverts at once). The revert is unconditional and nothing can cancel it.
// Fails only when the first request cannot be made; OBS refusing the change is not an error here.
QCoro::Task<core::Result<>> toggle_filter_with_duration(Session& session, std::string source_name,
                                                        std::string filter_name, bool enabled,
                                                        std::optional<std::uint32_t> duration_seconds);

}  // namespace obs
