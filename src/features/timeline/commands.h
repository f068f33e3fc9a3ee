/*
 * Declares the page's commands in a namespace of their own, with the names and parameters of the
 * functions in the enclosing one that do the work. Arguments come by value, so a pending task does
 * not depend on the caller's copies, but the state is a reference and must outlive the task.
 */
#pragma once
// The page's timeline commands, on the timeline state the application holds. Each answers the state after
// its change and its save.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "features/timeline/records.h"
#include "features/timeline/state.h"
#include "core/result.h"

namespace timeline::command {

QCoro::Task<core::Result<TimelineState>> timeline_add_section(std::string key, std::optional<std::string> subkey,
                                                              std::uint32_t start_minutes,
                                                              std::uint32_t duration_minutes, std::string color,
                                                              SharedState& state);
// The section is found by its id and replaced whole, so every field must be filled in.
QCoro::Task<core::Result<TimelineState>> timeline_update_section(TimelineSection section, SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_remove_section(std::string section_id, SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_update_config(TimelineConfig config, SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_set_theme(TimelineTheme theme, SharedState& state);

// Belongs before the commands that save: once this run has written the file, its stored plan and
// seconds are no longer applied.
QCoro::Task<core::Result<TimelineState>> timeline_init(SharedState& state);
TimelineState timeline_get_state(SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_start(SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_pause(SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_reset(SharedState& state);
QCoro::Task<core::Result<TimelineState>> timeline_jump_to(std::uint64_t seconds, SharedState& state);

}  // namespace timeline::command
