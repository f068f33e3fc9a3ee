/*
 * Keeps a bounded in-memory log of request timings and summarises it; writer and reader take the
 * same lock, so each summary describes one consistent log.
 */
#include "commands/obs/activity.h"

#include <QTime>

#include "core/logging.h"

namespace obs {

core::AsyncGuarded<std::deque<OBSActivityEntry>>& OBS_ACTIVITY_LOG() {
  static core::AsyncGuarded<std::deque<OBSActivityEntry>> entries;
  return entries;
}

QCoro::Task<> record_obs_activity(std::string request_type, std::uint64_t elapsed_ms) {
  // Taken before waiting for the lock, so a busy log does not shift the recorded time.
  const QTime now = QTime::currentTime();
  OBSActivityEntry entry{fmt::format("{:02}:{:02}:{:02}.{:03}", now.hour(), now.minute(), now.second(), now.msec()),
                         elapsed_ms, std::move(request_type), elapsed_ms};
  auto entries = co_await OBS_ACTIVITY_LOG().lock();
  if (elapsed_ms > kWarnAboveMs)
    core::log("obs")->warn("⚠️ [OBS Diag] SLOW request: {} took {}ms", entry.request_type, elapsed_ms);
  // Moves the entry away, so the warning above has to use it first.
  entries->push_back(std::move(entry));
  while (entries->size() > kActivityLogCapacity) entries->pop_front();
}

QCoro::Task<OBSDiagnostics> get_obs_diagnostics() {
  auto entries = co_await OBS_ACTIVITY_LOG().lock();
  OBSDiagnostics out;
  out.total_requests = entries->size();
  std::uint64_t sum = 0;
  for (const auto& e : *entries) {
    if (!e.duration_ms) continue;
    sum += *e.duration_ms;
    if (*e.duration_ms > kSlowAboveMs) ++out.slow_requests;
  }
  if (out.total_requests > 0) out.avg_request_ms = static_cast<double>(sum) / static_cast<double>(out.total_requests);
  // Leaves the newest kDiagnosticsRecent entries, oldest first. The comparison keeps the unsigned
  // subtraction from wrapping on a shorter log.
  const std::size_t skip = entries->size() > kDiagnosticsRecent ? entries->size() - kDiagnosticsRecent : 0;
  out.recent_activity.assign(entries->begin() + static_cast<std::ptrdiff_t>(skip), entries->end());
  co_return out;
}

}  // namespace obs
