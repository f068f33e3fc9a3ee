#pragma once
// The OBS screen's diagnostics: a summary of the request log that the link keeps.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <vector>

#include "peers/obs/activity.h"
#include "peers/obs/state.h"
#include "core/json.h"

namespace obs {

struct OBSDiagnostics {
  std::vector<OBSActivityEntry> recent_activity;
  std::uint64_t total_requests = 0;
  std::uint64_t slow_requests = 0;
  double avg_request_ms = 0.0;
};

inline constexpr std::size_t kDiagnosticsRecent = 50;
inline constexpr std::uint64_t kSlowAboveMs = 200;

// Command: a summary of the log for the OBS screen; never fails.
QCoro::Task<OBSDiagnostics> get_obs_diagnostics(SharedState& state);

}  // namespace obs

template <>
struct core::json::Record<obs::OBSDiagnostics> {
  using T = obs::OBSDiagnostics;
  static constexpr std::string_view name = "OBSDiagnostics";
  static constexpr auto fields =
      std::make_tuple(field("recent_activity", &T::recent_activity), field("total_requests", &T::total_requests),
                      field("slow_requests", &T::slow_requests), field("avg_request_ms", &T::avg_request_ms));
};
