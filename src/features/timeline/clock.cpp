/*
 * Works out how far the plan has run from four stored values: a start time, a count of stored
 * seconds, and the running and paused flags. While the clock counts, the time is the stored
 * seconds plus the distance from the start time to now; otherwise it is the stored seconds alone.
 * The commands only rewrite these values, inside a callback given to change_in_turn, whose result
 * tells whether there is something to save. Resuming and jumping while counting move the start
 * time back and clear the stored seconds, so that no time is counted twice.
 */
#include "features/timeline/clock.h"

#include <algorithm>
#include <chrono>

#include "features/timeline/store.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/wall_clock.h"

namespace timeline {
namespace {

auto logger() { return core::log("timeline"); }

// `now - seconds`, or 0 when that would be before the epoch.
std::uint64_t secondsAgo(std::uint64_t seconds) {
  // Read once, so the comparison and the subtraction use the same moment and the unsigned result
  // cannot wrap.
  const auto now = unix_now();
  return seconds > now ? 0 : now - seconds;
}

}  // namespace

std::uint64_t unix_now() {
  // The sign is tested while the count is still signed; cast first, a time before the epoch would
  // become a huge number.
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(core::wallNow().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

// With a start of 1000, nothing stored and a clock at 1090 this gives 90. The start time stays
// locked until the sum is made, and the stored seconds are read within that lock, so code holding
// the stored seconds must not ask for the start time.
std::uint64_t calculate_elapsed_seconds_sync(SharedState& state) {
  if (state.TIMELINE_PAUSED.load() || !state.TIMELINE_RUNNING.load()) return state.TIMELINE_PAUSED_ELAPSED.snapshot();
  auto start = state.TIMELINE_START_UNIX.lock();
  if (!*start) return 0;
  const std::uint64_t stored = state.TIMELINE_PAUSED_ELAPSED.snapshot();
  const std::uint64_t now = unix_now();
  // A clock set back behind the start counts nothing, never a negative or huge time.
  return stored + (now > **start ? now - **start : 0);
}

TimelineState get_state_sync(SharedState& state) {
  TimelineState out;
  out.config = state.TIMELINE_CONFIG.snapshot();
  const std::uint64_t elapsed = calculate_elapsed_seconds_sync(state);
  out.elapsed_seconds = elapsed;
  // A plan of no length skips the division. The product is made in 64 bits; for 120 minutes and
  // 1800 elapsed seconds it is 1800 / 7200, so 25 percent. The percentage stops at 100, while
  // elapsed_seconds runs on past the end.
  if (const std::uint32_t total = out.config.total_duration_minutes; total > 0)
    out.progress_percent = std::min(static_cast<float>(elapsed) / static_cast<float>(total * 60ull) * 100.0f, 100.0f);
  out.started_at = state.TIMELINE_START_UNIX.snapshot();
  out.is_running = state.TIMELINE_RUNNING.load() && !state.TIMELINE_PAUSED.load();
  // The first in the list wins where sections overlap; the end of a section is not in it.
  for (const auto& section : out.config.sections) {
    const std::uint64_t start = section.start_minutes * 60ull;
    // Widened before the addition, so a late start plus a long duration cannot wrap. A start of 10
    // and a duration of 5 cover seconds 600 to 899.
    const std::uint64_t end = (static_cast<std::uint64_t>(section.start_minutes) + section.duration_minutes) * 60ull;
    if (!out.current_section && start <= elapsed && elapsed < end) out.current_section = section;
    // Takes the first later start in list order, which is the nearest one when the sections are
    // sorted by start.
    if (!out.next_section && start > elapsed) out.next_section = section;
  }
  return out;
}

std::string get_timeline_state_json(SharedState& state) {
  return core::json::dump(core::json::write(get_state_sync(state)));
}

QCoro::Task<core::Result<TimelineState>> timeline_init(SharedState& state) {
  return change_in_turn(state, [&state] {
    if (state.file_applied.load()) return false;
    auto data = load_timeline_data();
    // The flag is still unset here, so a failed load can be tried again by a later call.
    if (!data) return false;
    state.file_applied = true;
    // Either part may be absent from the file, and what memory holds then stays.
    if (data->config) state.TIMELINE_CONFIG.with([&](TimelineConfig& config) { config = std::move(*data->config); });
    if (data->paused_elapsed_seconds)
      state.TIMELINE_PAUSED_ELAPSED.with([&](std::uint64_t& stored) { stored = *data->paused_elapsed_seconds; });
    // Not running yet paused marks a restored clock: timeline_start takes its resume branch and
    // goes on from the stored seconds, while timeline_reset treats it as stopped.
    state.TIMELINE_RUNNING = false;
    state.TIMELINE_PAUSED = true;
    logger()->info("📂 [Timeline] Loaded config (starting paused)");
    return false;
  });
}

TimelineState timeline_get_state(SharedState& state) { return get_state_sync(state); }

QCoro::Task<core::Result<TimelineState>> timeline_start(SharedState& state) {
  return change_in_turn(state, [&state] {
    // Clears the flag and learns its old value in one step. The running flag is not asked, so a
    // restored clock resumes here too.
    if (state.TIMELINE_PAUSED.exchange(false)) {
      const std::uint64_t stored = state.TIMELINE_PAUSED_ELAPSED.snapshot();
      // Moves the start back by the time already run. With 300 stored and a clock at 10000 it
      // becomes 9700, and a minute later the elapsed time is 360.
      state.TIMELINE_START_UNIX.with([&](auto& start) { start = secondsAgo(stored); });
      // Those seconds now lie in the start time; left here they would be added a second time.
      state.TIMELINE_PAUSED_ELAPSED.with([](std::uint64_t& s) { s = 0; });
      state.TIMELINE_RUNNING = true;
      logger()->info("▶️ [Timeline] Resumed from pause");
    } else if (!state.TIMELINE_RUNNING.load()) {
      const std::uint64_t now = unix_now();
      state.TIMELINE_START_UNIX.with([&](auto& start) { start = now; });
      state.TIMELINE_PAUSED_ELAPSED.with([](std::uint64_t& s) { s = 0; });
      state.TIMELINE_RUNNING = true;
      logger()->info("🚀 [Timeline] Started at Unix time {}", now);
    }
    return true;
  });
}

QCoro::Task<core::Result<TimelineState>> timeline_pause(SharedState& state) {
  return change_in_turn(state, [&state] {
    if (!state.TIMELINE_RUNNING.load() || state.TIMELINE_PAUSED.load()) return false;
    // Must come before the paused flag is set, or the calculation would return the old stored
    // seconds and lose the time since the start. It also reads the value locked on the next line,
    // so it stays outside that lock.
    const std::uint64_t elapsed = calculate_elapsed_seconds_sync(state);
    state.TIMELINE_PAUSED_ELAPSED.with([&](std::uint64_t& s) { s = elapsed; });
    // The running flag stays set, which lets timeline_reset restart a paused run.
    state.TIMELINE_PAUSED = true;
    logger()->info("⏸️ [Timeline] Paused at {} seconds", elapsed);
    return true;
  });
}

QCoro::Task<core::Result<TimelineState>> timeline_reset(SharedState& state) {
  return change_in_turn(state, [&state] {
    state.TIMELINE_PAUSED_ELAPSED.with([](std::uint64_t& s) { s = 0; });
    if (state.TIMELINE_RUNNING.load()) {
      state.TIMELINE_START_UNIX.with([](auto& start) { start = unix_now(); });
      state.TIMELINE_PAUSED = false;
      logger()->info("🔄 [Timeline] Reset to 0 (restarted)");
    } else {
      state.TIMELINE_START_UNIX.with([](auto& start) { start.reset(); });
      logger()->info("🔄 [Timeline] Reset to 0 (stopped)");
    }
    return true;
  });
}

QCoro::Task<core::Result<TimelineState>> timeline_jump_to(std::uint64_t seconds, SharedState& state) {
  return change_in_turn(state, [&state, seconds] {
    // A clock that is not counting reads only the stored seconds, so the target goes there. A
    // counting one has its start moved instead: a jump to 600 at 10000 sets it to 9400.
    if (!state.TIMELINE_RUNNING.load() || state.TIMELINE_PAUSED.load()) {
      state.TIMELINE_PAUSED_ELAPSED.with([&](std::uint64_t& s) { s = seconds; });
    } else {
      state.TIMELINE_START_UNIX.with([&](auto& start) { start = secondsAgo(seconds); });
      state.TIMELINE_PAUSED_ELAPSED.with([](std::uint64_t& s) { s = 0; });
    }
    logger()->info("⏭️ [Timeline] Jumped to {} seconds", seconds);
    return true;
  });
}

}  // namespace timeline
