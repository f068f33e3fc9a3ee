/*
 * Edits the plan's sections and theme in the shared configuration. Each function packs its
 * arguments into a callback for change_in_turn, which changes the configuration under its lock and
 * returns true to have it saved, even when no section matched. The clock's values are not touched,
 * so an edit leaves the elapsed time alone, and the current and next sections follow from the new
 * plan at the next reading. Adding and updating keep the sections sorted by start; a whole new
 * configuration is taken in the order given.
 */
#include "features/timeline/plan.h"

#include <algorithm>
#include <utility>

#include "features/timeline/store.h"
#include "core/logging.h"

namespace timeline {
namespace {

auto logger() { return core::log("timeline"); }

// Equal starts keep their order, so a new section goes after those already starting there.
void sortByStart(std::vector<TimelineSection>& sections) {
  std::stable_sort(sections.begin(), sections.end(),
                   [](const auto& a, const auto& b) { return a.start_minutes < b.start_minutes; });
}

}  // namespace

QCoro::Task<core::Result<TimelineState>> timeline_add_section(std::string key, std::optional<std::string> subkey,
                                                              std::uint32_t start_minutes,
                                                              std::uint32_t duration_minutes, std::string color,
                                                              SharedState& state) {
  // Built before the change is queued, so the lock is held only for the insertion and the sort.
  auto added = make_section(std::move(key), std::move(subkey), start_minutes, duration_minutes, std::move(color));
  // Mutable because the section is moved out of the capture, so the callback can add it only once.
  return change_in_turn(state, [&state, added = std::move(added)]() mutable {
    // Insertion and sort share one lock, so no reader sees the list out of order. Adding a start
    // of 10 to starts of 0, 10 and 20 puts the new section third.
    state.TIMELINE_CONFIG.with([&](TimelineConfig& config) {
      config.sections.push_back(std::move(added));
      sortByStart(config.sections);
    });
    logger()->info("➕ [Timeline] Added section");
    return true;
  });
}

QCoro::Task<core::Result<TimelineState>> timeline_update_section(TimelineSection section, SharedState& state) {
  return change_in_turn(state, [&state, section = std::move(section)]() mutable {
    state.TIMELINE_CONFIG.with([&](TimelineConfig& config) {
      auto it = std::find_if(config.sections.begin(), config.sections.end(),
                             [&](const auto& s) { return s.id == section.id; });
      // Leaves only the inner callback; the log line and the save still follow.
      if (it == config.sections.end()) return;
      *it = std::move(section);
      // The new start may differ from the old one, so the section may have to move. The iterator
      // no longer points to it reliably afterwards.
      sortByStart(config.sections);
    });
    logger()->info("✏️ [Timeline] Updated section");
    return true;
  });
}

QCoro::Task<core::Result<TimelineState>> timeline_remove_section(std::string section_id, SharedState& state) {
  // The id is not moved on from the capture, because the log line still needs it after the
  // removal. An id that matches nothing removes nothing.
  return change_in_turn(state, [&state, section_id = std::move(section_id)] {
    state.TIMELINE_CONFIG.with([&](TimelineConfig& config) {
      std::erase_if(config.sections, [&](const auto& s) { return s.id == section_id; });
    });
    logger()->info("➖ [Timeline] Removed section {}", section_id);
    return true;
  });
}

QCoro::Task<core::Result<TimelineState>> timeline_update_config(TimelineConfig config, SharedState& state) {
  return change_in_turn(state, [&state, config = std::move(config)]() mutable {
    // Replaces everything at once, the theme and total length included. Nothing is sorted here;
    // the next added or updated section sorts the whole list.
    state.TIMELINE_CONFIG.with([&](TimelineConfig& current) { current = std::move(config); });
    logger()->info("⚙️ [Timeline] Config updated");
    return true;
  });
}

QCoro::Task<core::Result<TimelineState>> timeline_set_theme(TimelineTheme theme, SharedState& state) {
  return change_in_turn(state, [&state, theme] {
    state.TIMELINE_CONFIG.with([&](TimelineConfig& config) { config.theme = theme; });
    return true;
  });
}

}  // namespace timeline
