#pragma once
// How raid targets are scored and ranked: pure functions of the Helix answers, the history, the
// streamer lists and the matching preferences. Sums saturate at the 32-bit limit rather than wrap,
// so extreme weights cannot turn the best target into the worst.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "features/raid/candidates.h"
#include "features/raid/history.h"
#include "features/raid/matching.h"
#include "peers/twitch/helix_records.h"

namespace raid {

// The Helix answers the target search reads.
using twitch::FollowerData;
using twitch::FollowersResponse;
using twitch::MyDivedeData;
using twitch::MyDivedeResponse;
using twitch::TwitchDivedeData;
using twitch::TwitchDivedesResponse;
using twitch::TwitchFollowedDivede;
using twitch::TwitchFollowedDivedesResponse;
using twitch::TwitchUserData;
using twitch::TwitchUsersResponse;

inline constexpr std::size_t kCategoryScored = 30;  // streams that pass the filter and are scored
inline constexpr std::size_t kCategoryKept = 20;
inline constexpr std::size_t kCandidatesKept = 24;

// What the history says of one channel.
struct RaidedBefore {
  std::optional<std::string> lastRaidedAt;  // the newest outgoing raid to it
  std::uint32_t raidedYouCount = 0;         // its incoming raids
};
RaidedBefore raided_before(const RaidHistory& history, std::string_view userId);

// Before the preferences' weights: 50 + 20 a raid received, +30 when never raided.
std::uint32_t followed_score(const RaidedBefore& before);
// 60 + 25 a raid received, +35 when never raided.
std::uint32_t follower_score(const RaidedBefore& before);

// The streamer's own live stream, as the category source compares with it.
struct OwnDivede {
  std::string userId;
  std::uint32_t viewerCount = 0;
  std::string language;  // may be empty
  std::unordered_set<std::string> tags;
};

// Not the streamer's own, within the viewer range, and in the own language when that is asked for
// and known.
bool passes_category_filter(const TwitchDivedeData& stream, const OwnDivede& own, const RaidMatchingPreferences& prefs);
// Viewer similarity, shared tags, tag and title patterns, language and reciprocity.
std::uint32_t category_score(const TwitchDivedeData& stream, const OwnDivede& own, const RaidMatchingPreferences& prefs,
                             const RaidedBefore& before);

// The sources' candidates, in source order, merged into one list: excluded channels dropped, a
// follower already listed makes that one "mutual", a category stream already listed adds 20 to it;
// then starred channels get 100 and the reason "starred", and the best 24 are kept, equal scores in
// merge order.
struct Sources {
  std::vector<RaidCandidate> followed;
  std::vector<RaidCandidate> followers;
  std::vector<RaidCandidate> category;
};
std::vector<RaidCandidate> rank_candidates(Sources sources, const std::unordered_set<std::string>& excluded,
                                           const std::unordered_set<std::string>& starred,
                                           const RaidMatchingPreferences& prefs);

}  // namespace raid
