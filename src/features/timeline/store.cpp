/*
 * Builds the default plan and carries the plan and the clock's values between the shared state and
 * one JSON file. A change first copies the values with StoredValues::of, then edits the state and
 * calls save_timeline_data_sync; if the write fails, restore puts the copy back. Each value is
 * read or written on its own, so a consistent set depends on the caller holding its turn for the
 * whole step.
 */
#include "features/timeline/store.h"

#include <QUuid>

#include <fmt/format.h>

#include "core/files.h"
#include "core/folders.h"
#include "core/logging.h"

namespace timeline {
namespace {

auto logger() { return core::log("timeline"); }

std::string freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

TimelineSection make_section(std::string key, std::optional<std::string> subkey, std::uint32_t start_minutes,
                             std::uint32_t duration_minutes, std::string color) {
  return {freshId(), std::move(key), std::move(subkey), start_minutes, duration_minutes, std::move(color)};
}

TimelineConfig TimelineConfig::make_default() {
  TimelineConfig config;
  config.id = freshId();
  config.name = "Default Timeline";
  config.total_duration_minutes = 180;
  // Each section starts where the one before it ends: 0 + 15 = 15, 15 + 120 = 135, and 135 + 45 =
  // 180, which is the total. A changed duration has to be carried into the later starts and the
  // total.
  config.sections = {make_section("Intro", "Welcome & Chat", 0, 15, "#8b5cf6"),
                     make_section("Main Content", std::nullopt, 15, 120, "#06b6d4"),
                     make_section("Wrap Up", "Q&A", 135, 45, "#10b981")};
  return config;
}

std::filesystem::path get_timeline_path() {
  auto home = core::folders::home();
  if (home.empty()) home = ".";
  return home / ".corvuline" / "timeline_data.json";
}

std::optional<PersistedTimelineData> load_timeline_data() {
  auto bytes = core::files::readIfExists(get_timeline_path());
  // The outer test catches a read that failed, the inner one a file that does not exist.
  if (!bytes || !*bytes) return std::nullopt;
  auto data = core::json::readText<PersistedTimelineData>(**bytes);
  if (!data) return std::nullopt;
  logger()->info("📂 [Timeline] Loaded state from disk");
  return std::move(*data);
}

StoredValues StoredValues::of(SharedState& state) {
  // The values are matched to the members of StoredValues by position, so the order here must
  // follow the declaration; swapped flags would still compile.
  return {
      state.TIMELINE_CONFIG.snapshot(), state.TIMELINE_START_UNIX.snapshot(), state.TIMELINE_PAUSED_ELAPSED.snapshot(),
      state.TIMELINE_RUNNING.load(),    state.TIMELINE_PAUSED.load(),         state.file_applied.load()};
}

void StoredValues::restore(SharedState& state) const {
  state.TIMELINE_CONFIG.with([&](TimelineConfig& c) { c = config; });
  state.TIMELINE_START_UNIX.with([&](auto& start) { start = started_at_unix; });
  state.TIMELINE_PAUSED_ELAPSED.with([&](std::uint64_t& stored) { stored = paused_elapsed_seconds; });
  state.TIMELINE_RUNNING = running;
  state.TIMELINE_PAUSED = paused;
  state.file_applied = file_applied;
}

core::Result<> save_timeline_data_sync(SharedState& state) {
  PersistedTimelineData data;
  data.config = state.TIMELINE_CONFIG.snapshot();
  data.started_at_unix = state.TIMELINE_START_UNIX.snapshot();
  data.paused_elapsed_seconds = state.TIMELINE_PAUSED_ELAPSED.snapshot();
  data.is_paused = state.TIMELINE_PAUSED.load();
  // Set before the write is known to have worked. The copy change_in_turn took beforehand brings
  // the old value back on failure.
  state.file_applied = true;
  const auto text = core::json::dumpPretty(core::json::write(data));
  if (auto written =
          core::files::writeWhole(get_timeline_path(), text, {.check = core::files::holds<PersistedTimelineData>()});
      !written) {
    logger()->error("[Timeline] Failed to save: {}", written.error().text);
    return core::fail(written.error().kind, fmt::format("Failed to save the timeline: {}", written.error().text));
  }
  logger()->info("💾 [Timeline] State saved to disk");
  return {};
}

}  // namespace timeline
