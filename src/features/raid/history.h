#pragma once
// The raid history, "raid_history.json" in the application-support folder: the streamer's own
// raids (outgoing) and the raids other channels sent (incoming), newest first, at most 100 of
// each. Read and written whole; a file that does not hold a history reads as empty lists and is
// set aside before a save replaces it, so a raid recorded on top of a damaged file loses nothing.
#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace raid {

inline constexpr std::size_t kHistoryLimit = 100;

struct RaidRecord {
  std::string id;        // UUID version 4, lower case
  std::string raidType;  // "outgoing" or "incoming"; a recorded raid keeps its caller's text
  std::string userId;    // the other channel
  std::string displayName;
  std::string profileImageUrl;  // empty when the writer has none
  std::uint32_t viewerCount = 0;
  std::string timestamp;  // RFC 3339, UTC
};

struct RaidHistory {
  std::vector<RaidRecord> outgoing;
  std::vector<RaidRecord> incoming;
};

// A record made now: a new id and the current time.
RaidRecord new_raid_record(std::string raidType, std::string userId, std::string displayName,
                           std::string profileImageUrl, std::uint32_t viewerCount);

// These block on the file: off the event loop only.
// Creates the "corvuline" folder when it is missing. "Could not find data directory" or "Failed
// to create data directory: {}".
core::Result<std::filesystem::path> get_raid_history_path();
// Empty lists when the file is missing, unreadable or not a history; never fails.
RaidHistory load_raid_history();
// "Failed to serialize raid history: {}" or "Failed to save raid history: {}".
core::Result<> save_raid_history(const RaidHistory& history);
// Loads, puts the record first in "outgoing" when its type is exactly "outgoing" and in "incoming"
// otherwise, keeps the newest 100 of that list, and saves, under the file's lock: an outgoing raid recorded by the page
// and an incoming one from EventSub never lose each other.
core::Result<> add_to_history(RaidRecord record);
// Removes the record with this id from whichever list holds it, under the file's lock; false (and
// nothing written) when none does.
core::Result<bool> remove_from_history(std::string_view id);

// Commands.
// Answers the new record's id, by which the page can take the record back.
QCoro::Task<core::Result<std::string>> record_raid(std::string userId, std::string displayName,
                                                   std::string profileImageUrl, std::uint32_t viewerCount,
                                                   std::string raidType);
// Takes back a record, such as the outgoing one of a raid that was cancelled before it went out.
QCoro::Task<core::Result<bool>> remove_raid_record(std::string id);
QCoro::Task<core::Result<RaidHistory>> get_raid_history();

}  // namespace raid

template <>
struct core::json::Record<raid::RaidRecord> {
  using T = raid::RaidRecord;
  static constexpr std::string_view name = "RaidRecord";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("raidType", &T::raidType), field("userId", &T::userId),
                      field("displayName", &T::displayName), field("profileImageUrl", &T::profileImageUrl),
                      field("viewerCount", &T::viewerCount), field("timestamp", &T::timestamp));
  // Also read from an array of its values in order.
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<raid::RaidHistory> {
  using T = raid::RaidHistory;
  static constexpr std::string_view name = "RaidHistory";
  static constexpr auto fields = std::make_tuple(field("outgoing", &T::outgoing), field("incoming", &T::incoming));
  static constexpr ReadPolicy policy = kPageForm;
};
