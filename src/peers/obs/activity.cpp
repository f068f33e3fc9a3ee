/*
 * Records how long requests took in a bounded log, oldest entry first. note_obs_activity writes at
 * once when the log's lock is free and otherwise spawns record_obs_activity to wait for it; both
 * end in append, which must run with that lock held.
 */
#include "peers/obs/activity.h"

#include <QDateTime>

#include <chrono>

#include "peers/obs/state.h"
#include "core/logging.h"

namespace obs {

namespace {

// The local time of day, "HH:MM:SS.mmm". The offset from UTC is asked for once a minute: asking
// the system for the local time on every request costs more than the request itself.
std::string stampNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Each thread keeps its own offset, so no lock is needed. The epoch start makes the first call
  // ask the system, and a clock set back does so too.
  thread_local system_clock::time_point checked{};
  thread_local std::int64_t offsetMs = 0;
  if (now < checked || now - checked > minutes(1)) {
    offsetMs = static_cast<std::int64_t>(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
    checked = now;
  }
  constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
  // A remainder of 3661007 prints as 01:01:01.007.
  std::int64_t ms = (duration_cast<milliseconds>(now.time_since_epoch()).count() + offsetMs) % kDayMs;
  if (ms < 0) ms += kDayMs;
  return fmt::format("{:02}:{:02}:{:02}.{:03}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// Exactly 500 ms gives no warning, 501 does.
void append(std::deque<OBSActivityEntry>& entries, OBSActivityEntry entry) {
  if (entry.elapsed_ms > kWarnAboveMs)
    core::log("obs")->warn("⚠️ [OBS Diag] SLOW request: {} took {}ms", entry.request_type, entry.elapsed_ms);
  entries.push_back(std::move(entry));
  while (entries.size() > kActivityLogCapacity) entries.pop_front();
}

}  // namespace

QCoro::Task<> record_obs_activity(std::shared_ptr<Readings> readings, std::string request_type,
                                  std::uint64_t elapsed_ms) {
  // Stamped before the wait for the lock, so the time tells when the request ended.
  OBSActivityEntry entry{stampNow(), elapsed_ms, std::move(request_type), elapsed_ms};
  auto pendingEntries = readings->OBS_ACTIVITY_LOG.lock();
  auto entries = co_await std::move(pendingEntries);
  append(*entries, std::move(entry));
}

void note_obs_activity(const std::shared_ptr<Readings>& readings, std::string request_type, std::uint64_t elapsed_ms) {
  if (auto entries = readings->OBS_ACTIVITY_LOG.try_lock()) {
    append(*entries, OBSActivityEntry{stampNow(), elapsed_ms, std::move(request_type), elapsed_ms});
    return;
  }
  core::spawn(record_obs_activity(readings, std::move(request_type), elapsed_ms), "OBS request log");
}

}  // namespace obs
