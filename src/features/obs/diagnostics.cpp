#include "features/obs/diagnostics.h"

namespace obs {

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
