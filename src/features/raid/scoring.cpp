/*
 * Turns stream data, raid history and matching preferences into 32-bit scores, then merges scored
 * candidates into one ranked list. Scores are summed in signed 64-bit `Wide`, where a penalty may
 * dip below zero, and leave through clamp32. raided_before condenses the history for one channel,
 * and the three score functions take that result. rank_candidates expects candidates that already
 * carry a score and adds only weights, bonuses and reasons. No state is kept between calls.
 */
#include "features/raid/scoring.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace raid {
namespace {

// Wide enough that no sum of 32-bit weights times counts overflows.
using Wide = std::int64_t;

// Without the clamp the cast would wrap: -1 would come out as 4294967295, the best score there is,
// instead of 0.
std::uint32_t clamp32(Wide value) {
  return static_cast<std::uint32_t>(std::clamp<Wide>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Goes through QString so that letters outside ASCII are lowered too.
std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::vector<std::string> lowered(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(lower(t));
  return out;
}

// Compares case as it stands, so both sides must be lowered beforehand. No patterns means no
// match.
bool containsAny(const std::string& text, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return text.find(p) != std::string::npos; });
}

// Tags with at least one pattern in them, each tag counted once.
Wide tagHits(const std::vector<std::string>& tags, const std::vector<std::string>& patterns) {
  // Lowered once here rather than again for each tag.
  const auto lowPatterns = lowered(patterns);
  return std::count_if(tags.begin(), tags.end(),
                       [&](const std::string& t) { return containsAny(lower(t), lowPatterns); });
}

// Patterns found in the title, each pattern counted.
Wide titleHits(const std::string& title, const std::vector<std::string>& patterns) {
  const auto lowTitle = lower(title);
  return std::count_if(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return lowTitle.find(lower(p)) != std::string::npos; });
}

// Gives 25 for equal audiences, falling to 0 once the difference reaches the own count. With 100
// own viewers, a stream of 150 has ratio 0.5 and gets 12.5, cut to 12. The subtraction is done in
// `Wide` because unsigned counts would wrap when the own one is larger, and the divisor is at
// least 1 so that 0 own viewers divides cleanly.
Wide viewerSimilarity(std::uint32_t viewers, std::uint32_t own) {
  const Wide difference = std::abs(static_cast<Wide>(viewers) - static_cast<Wide>(own));
  const float ratio = static_cast<float>(difference) / static_cast<float>(std::max<std::uint32_t>(own, 1));
  return static_cast<Wide>((1.0f - std::min(ratio, 1.0f)) * 25.0f);
}

}  // namespace

RaidedBefore raided_before(const RaidHistory& history, std::string_view userId) {
  RaidedBefore out;
  // Takes the first match, so the result is the newest raid only as long as `outgoing` is kept
  // newest first.
  auto last = std::find_if(history.outgoing.begin(), history.outgoing.end(),
                           [&](const RaidRecord& r) { return r.userId == userId; });
  if (last != history.outgoing.end()) out.lastRaidedAt = last->timestamp;
  out.raidedYouCount = static_cast<std::uint32_t>(std::count_if(
      history.incoming.begin(), history.incoming.end(), [&](const RaidRecord& r) { return r.userId == userId; }));
  return out;
}

// Two raids received and none sent give 50 + 40 + 30 = 120. `Wide{20}` makes the product 64-bit
// before it can overflow.
std::uint32_t followed_score(const RaidedBefore& before) {
  return clamp32(50 + Wide{20} * before.raidedYouCount + (before.lastRaidedAt ? 0 : 30));
}

std::uint32_t follower_score(const RaidedBefore& before) {
  return clamp32(60 + Wide{25} * before.raidedYouCount + (before.lastRaidedAt ? 0 : 35));
}

// Both viewer limits are inclusive: a range of 10 to 100 lets 10 and 100 through. An unknown own
// language switches the language check off instead of rejecting every stream.
bool passes_category_filter(const TwitchDivedeData& stream, const OwnDivede& own,
                            const RaidMatchingPreferences& prefs) {
  if (stream.user_id == own.userId) return false;
  if (stream.viewer_count < prefs.viewerMin || stream.viewer_count > prefs.viewerMax) return false;
  if (prefs.requireSameLanguage && !own.language.empty() && stream.language != own.language) return false;
  return true;
}

// Example: tag weight 10, two shared tags and equal viewer counts give 20 + 25 + 40 = 85. Two
// excluded tags at a penalty of 50 would make -15, which stops at 0; one title match then gives
// 20, and never having been raided makes it 45.
std::uint32_t category_score(const TwitchDivedeData& stream, const OwnDivede& own, const RaidMatchingPreferences& prefs,
                             const RaidedBefore& before) {
  // A set, so a tag the stream repeats counts once. Shared tags must match exactly, case included,
  // unlike the patterns below.
  const std::unordered_set<std::string> streamTags(stream.tags.begin(), stream.tags.end());
  const Wide shared =
      std::count_if(streamTags.begin(), streamTags.end(), [&](const std::string& t) { return own.tags.contains(t); });
  Wide s = Wide{prefs.tagWeight} * shared + viewerSimilarity(stream.viewer_count, own.viewerCount) + 40;
  // Each penalty stops at 0 before the bonuses that follow it.
  s = std::max<Wide>(0, s - tagHits(stream.tags, prefs.excludedTagPatterns) * prefs.exclusionPenalty);
  s += 20 * (titleHits(stream.title, prefs.titleIncludePatterns) + tagHits(stream.tags, prefs.includedTagPatterns));
  s = std::max<Wide>(0, s - 25 * titleHits(stream.title, prefs.titleExcludePatterns));
  if (!own.language.empty() && stream.language == own.language) s += prefs.languageBonus;
  s += Wide{prefs.reciprocityWeight} * before.raidedYouCount;
  if (!before.lastRaidedAt) s += 25;
  return clamp32(s);
}

std::vector<RaidCandidate> rank_candidates(Sources sources, const std::unordered_set<std::string>& excluded,
                                           const std::unordered_set<std::string>& starred,
                                           const RaidMatchingPreferences& prefs) {
  std::vector<RaidCandidate> list;
  std::unordered_set<std::string> seen;
  // Call only for an id that `seen` already held: its candidate is then in `list`, so the iterator
  // can be dereferenced.
  auto listed = [&](const std::string& userId) {
    return std::find_if(list.begin(), list.end(), [&](const RaidCandidate& c) { return c.userId == userId; });
  };
  auto add = [](std::uint32_t score, std::uint32_t more) { return clamp32(Wide{score} + more); };

  // Excluded channels are dropped; a channel listed before gets what `onDuplicate` gives it.
  auto merge = [&](RaidCandidate& c, std::uint32_t weight, auto onDuplicate) {
    // Checked before `seen` is touched, so that each id in `seen` has its entry in `list`.
    if (excluded.contains(c.userId)) return;
    if (!seen.insert(c.userId).second) return onDuplicate(*listed(c.userId));
    c.score = add(c.score, weight);
    list.push_back(std::move(c));
  };
  // The followed source goes first, so its entry is the one later sources add to; a repeat within
  // it changes nothing.
  for (auto& c : sources.followed) merge(c, prefs.followedWeight, [](RaidCandidate&) {});
  for (auto& c : sources.followers)
    merge(c, prefs.followerWeight, [&](RaidCandidate& first) {
      // Only the weight is added; the follower's own score is dropped. A followed channel at 90
      // with a follower weight of 15 becomes 105.
      first.score = add(first.score, prefs.followerWeight);
      first.reason = "mutual";
    });
  // The weight is 0 because category_score has already applied the preferences.
  for (auto& c : sources.category) merge(c, 0, [&](RaidCandidate& first) { first.score = add(first.score, 20); });

  // Runs after the merge, so a channel found in several sources gets the bonus once, and "starred"
  // replaces "mutual". Excluded channels are gone by now, even when starred.
  for (auto& c : list) {
    if (!starred.contains(c.userId)) continue;
    c.score = add(c.score, 100);
    c.reason = "starred";
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const RaidCandidate& a, const RaidCandidate& b) { return a.score > b.score; });
  // Cut only after sorting, or good candidates from the last source could be lost.
  if (list.size() > kCandidatesKept) list.resize(kCandidatesKept);
  return list;
}

}  // namespace raid
