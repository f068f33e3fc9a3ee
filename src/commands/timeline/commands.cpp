/*
 * Binds the timeline operations to the state that shared_state() returns, so that a caller passes
 * just the operation's own arguments. The wrappers hold no logic: they forward to the function of
 * the same name in the enclosing namespace and return its task or value as it is, errors included.
 */
#include "commands/timeline/commands.h"

#include <utility>

#include "commands/timeline/clock.h"
#include "commands/timeline/plan.h"

namespace timeline::command {

QCoro::Task<core::Result<TimelineState>> timeline_add_section(std::string key, std::optional<std::string> subkey,
                                                std::uint32_t start_minutes, std::uint32_t duration_minutes,
                                                std::string color) {
  // The timeline:: qualifier matters: unqualified lookup would begin with the wrapper of the same
  // name in this namespace.
  return timeline::timeline_add_section(std::move(key), std::move(subkey), start_minutes, duration_minutes,
                                        std::move(color), shared_state());
}
QCoro::Task<core::Result<TimelineState>> timeline_update_section(TimelineSection section) {
  return timeline::timeline_update_section(std::move(section), shared_state());
}
QCoro::Task<core::Result<TimelineState>> timeline_remove_section(std::string section_id) {
  return timeline::timeline_remove_section(std::move(section_id), shared_state());
}
QCoro::Task<core::Result<TimelineState>> timeline_update_config(TimelineConfig config) {
  return timeline::timeline_update_config(std::move(config), shared_state());
}
QCoro::Task<core::Result<TimelineState>> timeline_set_theme(TimelineTheme theme) {
  return timeline::timeline_set_theme(theme, shared_state());
}

QCoro::Task<core::Result<TimelineState>> timeline_init() { return timeline::timeline_init(shared_state()); }
// Returns the state itself, with no task to await and no Result, so this read has no way to report
// a failure.
TimelineState timeline_get_state() { return timeline::timeline_get_state(shared_state()); }
QCoro::Task<core::Result<TimelineState>> timeline_start() { return timeline::timeline_start(shared_state()); }
QCoro::Task<core::Result<TimelineState>> timeline_pause() { return timeline::timeline_pause(shared_state()); }
QCoro::Task<core::Result<TimelineState>> timeline_reset() { return timeline::timeline_reset(shared_state()); }
QCoro::Task<core::Result<TimelineState>> timeline_jump_to(std::uint64_t seconds) {
  return timeline::timeline_jump_to(seconds, shared_state());
}

// Nothing is awaited, so the text is complete when the call returns.
std::string get_timeline_state_json() { return timeline::get_timeline_state_json(shared_state()); }

}  // namespace timeline::command
