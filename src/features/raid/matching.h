#pragma once
// The raid matching preferences, "raid_matching_prefs.json" in the application-support folder:
// the viewer range, language rule, weights and patterns the target search scores with, and a few
// settings only the Smart Raid screen reads. Values are stored as sent, unchecked. A file that
// does not read (one of the first five keys missing is enough) reads as the complete defaults,
// and is set aside before the next save replaces it.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace raid {

std::string default_priority_preset();

// Its default value is the preferences a fresh home starts with.
struct RaidMatchingPreferences {
  bool requireSameLanguage = false;
  std::uint32_t viewerMin = 10;
  std::uint32_t viewerMax = 10000;
  std::uint32_t tagWeight = 10;
  std::uint32_t languageBonus = 30;
  bool autoRaidOnEnd = false;  // the screen's switch; nothing acts on it
  std::vector<std::string> excludedTagPatterns;
  std::vector<std::string> includedTagPatterns;
  std::uint32_t exclusionPenalty = 25;
  std::uint32_t followerWeight = 15;
  std::uint32_t followedWeight = 20;
  std::uint32_t reciprocityWeight = 20;
  std::string priorityPreset = default_priority_preset();  // the screen's mode; any text
  std::vector<std::string> titleIncludePatterns;
  std::vector<std::string> titleExcludePatterns;
  std::optional<std::string> selectedRaidTarget;  // a user id the streamer marked
  bool autoEndDivedeAfterRaid = false;
  std::uint32_t autoEndDelaySeconds = 5;
};

// These block on the file: off the event loop only.
// "Could not find data directory".
core::Result<std::filesystem::path> get_matching_preferences_path();
// The defaults when the file is missing or does not read; never fails.
RaidMatchingPreferences load_matching_preferences();

// Commands. A save fails with "Could not find data directory", "Failed to serialize matching
// preferences: {}" or "Failed to save matching preferences: {}".
QCoro::Task<core::Result<RaidMatchingPreferences>> get_matching_preferences();
QCoro::Task<core::Result<>> save_matching_prefs(RaidMatchingPreferences prefs);

}  // namespace raid

template <>
struct core::json::Record<raid::RaidMatchingPreferences> {
  using T = raid::RaidMatchingPreferences;
  static constexpr std::string_view name = "RaidMatchingPreferences";
  static constexpr auto fields = std::make_tuple(
      field("requireSameLanguage", &T::requireSameLanguage), field("viewerMin", &T::viewerMin),
      field("viewerMax", &T::viewerMax), field("tagWeight", &T::tagWeight), field("languageBonus", &T::languageBonus),
      withDefault("autoRaidOnEnd", &T::autoRaidOnEnd), withDefault("excludedTagPatterns", &T::excludedTagPatterns),
      withDefault("includedTagPatterns", &T::includedTagPatterns),
      withDefault("exclusionPenalty", &T::exclusionPenalty), withDefault("followerWeight", &T::followerWeight),
      withDefault("followedWeight", &T::followedWeight), withDefault("reciprocityWeight", &T::reciprocityWeight),
      withDefault("priorityPreset", &T::priorityPreset), withDefault("titleIncludePatterns", &T::titleIncludePatterns),
      withDefault("titleExcludePatterns", &T::titleExcludePatterns),
      withDefault("selectedRaidTarget", &T::selectedRaidTarget),
      withDefault("autoEndDivedeAfterRaid", &T::autoEndDivedeAfterRaid),
      withDefault("autoEndDelaySeconds", &T::autoEndDelaySeconds));
};
