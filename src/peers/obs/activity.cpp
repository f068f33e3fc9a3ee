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
  thread_local system_clock::time_point checked{};
  thread_local std::int64_t offsetMs = 0;
  if (now < checked || now - checked > minutes(1)) {
    offsetMs = static_cast<std::int64_t>(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
    checked = now;
  }
  constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
  std::int64_t ms = (duration_cast<milliseconds>(now.time_since_epoch()).count() + offsetMs) % kDayMs;
  if (ms < 0) ms += kDayMs;
  return fmt::format("{:02}:{:02}:{:02}.{:03}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

void append(std::deque<OBSActivityEntry>& entries, OBSActivityEntry entry) {
  if (entry.elapsed_ms > kWarnAboveMs)
    core::log("obs")->warn("⚠️ [OBS Diag] SLOW request: {} took {}ms", entry.request_type, entry.elapsed_ms);
  entries.push_back(std::move(entry));
  while (entries.size() > kActivityLogCapacity) entries.pop_front();
}

}  // namespace

QCoro::Task<> record_obs_activity(std::shared_ptr<Readings> readings, std::string request_type,
                                  std::uint64_t elapsed_ms) {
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

QCoro::Task<OBSDiagnostics> get_obs_diagnostics(SharedState& state) {
  // The log is held for the whole summary, so the record's share of it is kept as long.
  const auto readings = state.readings;
  auto pendingEntries2 = readings->OBS_ACTIVITY_LOG.lock();
  auto entries = co_await std::move(pendingEntries2);
  OBSDiagnostics out;
  out.total_requests = entries->size();
  std::uint64_t sum = 0;
  for (const auto& e : *entries) {
    if (!e.duration_ms) continue;
    sum += *e.duration_ms;
    if (*e.duration_ms > kSlowAboveMs) ++out.slow_requests;
  }
  if (out.total_requests > 0) out.avg_request_ms = static_cast<double>(sum) / static_cast<double>(out.total_requests);
  const std::size_t skip = entries->size() > kDiagnosticsRecent ? entries->size() - kDiagnosticsRecent : 0;
  out.recent_activity.assign(entries->begin() + static_cast<std::ptrdiff_t>(skip), entries->end());
  co_return out;
}

}  // namespace obs
