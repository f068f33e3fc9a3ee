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

inline constexpr std::size_t kActivityLogCapacity = 200;
inline constexpr std::uint64_t kWarnAboveMs = 500;

struct Readings;  // the log's home, in state.h

// Appends one entry (trimming to the capacity) and warns about a slow request.
QCoro::Task<> record_obs_activity(std::shared_ptr<Readings> readings, std::string request_type,
                                  std::uint64_t elapsed_ms);

// The same without anyone waiting: at once while the log is free, as good as always, else as a
// task of its own that waits its turn.
void note_obs_activity(const std::shared_ptr<Readings>& readings, std::string request_type, std::uint64_t elapsed_ms);

}  // namespace obs

template <>
struct core::json::Record<obs::OBSActivityEntry> {
  using T = obs::OBSActivityEntry;
  static constexpr std::string_view name = "OBSActivityEntry";
  static constexpr auto fields =
      std::make_tuple(field("timestamp", &T::timestamp), field("elapsed_ms", &T::elapsed_ms),
                      field("request_type", &T::request_type), field("duration_ms", &T::duration_ms));
};
