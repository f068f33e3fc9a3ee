/*
 * Forwards each page command to the function of the same name in the enclosing namespace, where
 * the clock and the plan edits are carried out. None of these functions is a coroutine: each hands
 * back the task it was given, adding no step of its own. The state is passed on by reference and
 * must outlive that task.
 */
#include "features/timeline/commands.h"

#include <utility>

#include "features/timeline/clock.h"
#include "features/timeline/plan.h"

namespace timeline::command {

QCoro::Task<core::Result<TimelineState>> timeline_add_section(std::string key, std::optional<std::string> subkey,
                                                              std::uint32_t start_minutes,
                                                              std::uint32_t duration_minutes, std::string color,
                                                              SharedState& state) {
  // The qualifier is needed in every forward here: without it the name would find the command
  // itself, which would call itself without end. The strings were taken by value, so they can be
  // moved on.
  return timeline::timeline_add_section(std::move(key), std::move(subkey), start_minutes, duration_minutes,
                                        std::move(color), state);
}
QCoro::Task<core::Result<TimelineState>> timeline_update_section(TimelineSection section, SharedState& state) {
  return timeline::timeline_update_section(std::move(section), state);
}
QCoro::Task<core::Result<TimelineState>> timeline_remove_section(std::string section_id, SharedState& state) {
  return timeline::timeline_remove_section(std::move(section_id), state);
}
QCoro::Task<core::Result<TimelineState>> timeline_update_config(TimelineConfig config, SharedState& state) {
  return timeline::timeline_update_config(std::move(config), state);
}
QCoro::Task<core::Result<TimelineState>> timeline_set_theme(TimelineTheme theme, SharedState& state) {
  // The theme is passed as it is and changes nothing else in the plan.
  return timeline::timeline_set_theme(theme, state);
}

QCoro::Task<core::Result<TimelineState>> timeline_init(SharedState& state) { return timeline::timeline_init(state); }
// Answers directly instead of through a task, since it only reads the state and has no change to
// wait for.
TimelineState timeline_get_state(SharedState& state) { return timeline::timeline_get_state(state); }
QCoro::Task<core::Result<TimelineState>> timeline_start(SharedState& state) { return timeline::timeline_start(state); }
QCoro::Task<core::Result<TimelineState>> timeline_pause(SharedState& state) { return timeline::timeline_pause(state); }
QCoro::Task<core::Result<TimelineState>> timeline_reset(SharedState& state) { return timeline::timeline_reset(state); }
QCoro::Task<core::Result<TimelineState>> timeline_jump_to(std::uint64_t seconds, SharedState& state) {
  return timeline::timeline_jump_to(seconds, state);
}

}  // namespace timeline::command
