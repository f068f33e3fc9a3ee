#pragma once
// The page's timeline commands, on the program's own timeline state. Each answers the state after
// its change and its save.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "commands/timeline/records.h"
#include "core/result.h"

namespace timeline::command {

QCoro::Task<core::Result<TimelineState>> timeline_add_section(std::string key, std::optional<std::string> subkey,
                                                std::uint32_t start_minutes, std::uint32_t duration_minutes,
                                                std::string color);
QCoro::Task<core::Result<TimelineState>> timeline_update_section(TimelineSection section);
QCoro::Task<core::Result<TimelineState>> timeline_remove_section(std::string section_id);
QCoro::Task<core::Result<TimelineState>> timeline_update_config(TimelineConfig config);
QCoro::Task<core::Result<TimelineState>> timeline_set_theme(TimelineTheme theme);

QCoro::Task<core::Result<TimelineState>> timeline_init();
TimelineState timeline_get_state();
QCoro::Task<core::Result<TimelineState>> timeline_start();
QCoro::Task<core::Result<TimelineState>> timeline_pause();
QCoro::Task<core::Result<TimelineState>> timeline_reset();
QCoro::Task<core::Result<TimelineState>> timeline_jump_to(std::uint64_t seconds);

// The timeline overlay's state, for the overlay server's thread.
std::string get_timeline_state_json();

}  // namespace timeline::command
