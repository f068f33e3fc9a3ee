#pragma once
// The streamer lists, "raid_preferences.json" in the application-support folder: the channels
// the streamer starred and those excluded as raid targets. Entries are compared by user id alone,
// byte for byte; a channel put in one list through the commands leaves the other. Every command
// loads the file, changes its copy and saves it whole, also when nothing changed.
#include <QCoro/QCoroTask>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace raid {

struct RaidDivedeerEntry {
  std::string userId;
  std::string displayName;
  std::string login;
  std::string profileImageUrl;
};

struct RaidPreferences {
  std::vector<RaidDivedeerEntry> starred;   // in the order they were starred
  std::vector<RaidDivedeerEntry> excluded;  // in the order they were excluded
};

// These block on the file: off the event loop only.
// "Could not find data directory".
core::Result<std::filesystem::path> get_raid_preferences_path();
// Empty lists when the file is missing, unreadable or not the lists; never fails.
RaidPreferences load_raid_preferences();
// "Failed to serialize preferences: {}" or "Failed to save preferences: {}".
core::Result<> save_raid_preferences(const RaidPreferences& preferences);

// Commands; each answers the lists as saved.
QCoro::Task<core::Result<RaidPreferences>> get_raid_preferences();
// Appends the entry unless one with its user id is there (that one keeps its data), and takes
// the user id out of the other list.
QCoro::Task<core::Result<RaidPreferences>> star_streamer(RaidDivedeerEntry entry);
QCoro::Task<core::Result<RaidPreferences>> exclude_streamer(RaidDivedeerEntry entry);
// Removes every entry with the user id from that list alone.
QCoro::Task<core::Result<RaidPreferences>> unstar_streamer(std::string userId);
QCoro::Task<core::Result<RaidPreferences>> unexclude_streamer(std::string userId);

}  // namespace raid

template <>
struct core::json::Record<raid::RaidDivedeerEntry> {
  using T = raid::RaidDivedeerEntry;
  static constexpr std::string_view name = "RaidDivedeerEntry";
  static constexpr auto fields =
      std::make_tuple(field("userId", &T::userId), field("displayName", &T::displayName), field("login", &T::login),
                      field("profileImageUrl", &T::profileImageUrl));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<raid::RaidPreferences> {
  using T = raid::RaidPreferences;
  static constexpr std::string_view name = "RaidPreferences";
  static constexpr auto fields = std::make_tuple(field("starred", &T::starred), field("excluded", &T::excluded));
  static constexpr ReadPolicy policy = kPageForm;
};
