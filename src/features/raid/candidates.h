#pragma once
// Raid targets: live channels the streamer follows, live followers and live streams of the
// streamer's category, each turned into a scored RaidCandidate, and the search that merges them
// with the streamer lists into one ranked list.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "features/raid/history.h"
#include "features/raid/matching.h"
#include "peers/twitch/api.h"
#include "peers/twitch/state.h"
#include "core/json.h"
#include "core/result.h"

namespace raid {

// One scored raid target, as the Smart Raid screen shows it.
struct RaidCandidate {
  std::string userId;
  std::string displayName;
  std::string login;
  std::string profileImageUrl;  // empty when unknown
  std::string divedeTitle;
  std::string gameName;
  std::uint32_t viewerCount = 0;
  std::optional<std::string> lastRaidedAt;  // the streamer's latest raid to the channel
  std::uint32_t raidedYouCount = 0;
  std::uint32_t score = 0;
  std::string reason;  // "followed", "follower", "mutual", "same_category" or "starred"
  std::vector<std::string> tags;
  std::optional<std::string> startedAt;
};

// User id to profile image address.
using ProfileImages = std::unordered_map<std::string, std::string>;

// One users request for the first 100 ids; ids it does not answer for have no entry. Never fails.
QCoro::Task<ProfileImages> get_user_profile_images(twitch::Credentials who, std::vector<std::string> userIds);

// The live channels the streamer follows (one page of 50), reason "followed", in Twitch's order.
QCoro::Task<core::Result<std::vector<RaidCandidate>>> followed_streams(twitch::Credentials who,
                                                                       const RaidHistory& history);
// The live followers among the latest 100, reason "follower".
QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_followers_who_divede(twitch::Credentials who,
                                                                               const RaidHistory& history);
// Up to 20 live streams of the streamer's own category that pass the preferences' filter, best
// first, reason "same_category"; none while the streamer is offline.
QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_category_streams(twitch::Credentials who,
                                                                           const RaidHistory& history,
                                                                           const RaidMatchingPreferences& prefs);

// Commands.
QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_followed_streams(twitch::SharedState& state);
// The three sources merged, starred channels lifted, excluded ones left out: at most 24, best
// first. Fails only without a session; a source that fails adds nothing.
QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_raid_candidates(twitch::SharedState& state);

}  // namespace raid

template <>
struct core::json::Record<raid::RaidCandidate> {
  using T = raid::RaidCandidate;
  static constexpr std::string_view name = "RaidCandidate";
  static constexpr auto fields = std::make_tuple(
      field("userId", &T::userId), field("displayName", &T::displayName), field("login", &T::login),
      field("profileImageUrl", &T::profileImageUrl), field("divedeTitle", &T::divedeTitle),
      field("gameName", &T::gameName), field("viewerCount", &T::viewerCount), field("lastRaidedAt", &T::lastRaidedAt),
      field("raidedYouCount", &T::raidedYouCount), field("score", &T::score), field("reason", &T::reason),
      field("tags", &T::tags), field("startedAt", &T::startedAt));
};
