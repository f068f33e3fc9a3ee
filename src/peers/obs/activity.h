#pragma once
// The request log: every request that waited for OBS's answer leaves the clock time it ended, its
// type and how long it took. Kept in memory, the last 200 entries, to diagnose OBS freezes.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/json.h"

namespace obs {

struct OBSActivityEntry {
  std::string timestamp;  // local time of day, "HH:MM:SS.mmm"
  std::uint64_t elapsed_ms = 0;
  std::string request_type;
  std::optional<std::uint64_t> duration_ms;
};

struct OBSDiagnostics {
  std::vector<OBSActivityEntry> recent_activity;
  std::uint64_t total_requests = 0;
  std::uint64_t slow_requests = 0;
  double avg_request_ms = 0.0;
};

inline constexpr std::size_t kActivityLogCapacity = 200;
inline constexpr std::size_t kDiagnosticsRecent = 50;
inline constexpr std::uint64_t kWarnAboveMs = 500;
inline constexpr std::uint64_t kSlowAboveMs = 200;

struct Readings;  // the log's home, in state.h
struct SharedState;

// Appends one entry (trimming to the capacity) and warns about a slow request.
QCoro::Task<> record_obs_activity(std::shared_ptr<Readings> readings, std::string request_type,
                                  std::uint64_t elapsed_ms);

// The same without anyone waiting: at once while the log is free, as good as always, else as a
// task of its own that waits its turn.
void note_obs_activity(const std::shared_ptr<Readings>& readings, std::string request_type, std::uint64_t elapsed_ms);

// Command: a summary of the log for the OBS screen; never fails.
QCoro::Task<OBSDiagnostics> get_obs_diagnostics(SharedState& state);

}  // namespace obs

template <>
struct core::json::Record<obs::OBSActivityEntry> {
  using T = obs::OBSActivityEntry;
  static constexpr std::string_view name = "OBSActivityEntry";
  static constexpr auto fields =
      std::make_tuple(field("timestamp", &T::timestamp), field("elapsed_ms", &T::elapsed_ms),
                      field("request_type", &T::request_type), field("duration_ms", &T::duration_ms));
};

template <>
struct core::json::Record<obs::OBSDiagnostics> {
  using T = obs::OBSDiagnostics;
  static constexpr std::string_view name = "OBSDiagnostics";
  static constexpr auto fields =
      std::make_tuple(field("recent_activity", &T::recent_activity), field("total_requests", &T::total_requests),
                      field("slow_requests", &T::slow_requests), field("avg_request_ms", &T::avg_request_ms));
};
