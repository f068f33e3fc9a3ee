/*
 * Gathers live channels the streamer could raid from three sources: followed channels, followers
 * who are live, and streams in the streamer's own category. Each source asks Twitch for streams,
 * looks up the profile images and turns the streams into candidates scored with the raid history.
 * get_raid_candidates() reads the history, lists and preferences off the event loop, runs the
 * sources one after another and hands the results to rank_candidates(). The sources take the
 * history by reference, so a caller must keep it alive until the awaited result is there.
 */
#include "features/raid/candidates.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "features/raid/lists.h"
#include "features/raid/scoring.h"
#include "peers/twitch/helix_client.h"
#include "core/http.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace raid {
namespace {

namespace helix = twitch::helix;

auto logger() { return core::log("raid"); }

template <class Stream>
std::vector<std::string> userIdsOf(const std::vector<Stream>& streams) {
  std::vector<std::string> ids;
  ids.reserve(streams.size());
  for (const auto& s : streams) ids.push_back(s.user_id);
  return ids;
}

// A live stream as a candidate, scored by `score` from what the history says of the channel.
template <class Stream, class Score>
RaidCandidate candidateOf(const Stream& stream, const ProfileImages& images, const RaidHistory& history,
                          std::string reason, Score score) {
  auto before = raided_before(history, stream.user_id);
  auto image = images.find(stream.user_id);
  RaidCandidate c;
  c.userId = stream.user_id;
  c.displayName = stream.user_name;
  c.login = stream.user_login;
  // A channel without an image still becomes a candidate, with an empty URL.
  c.profileImageUrl = image == images.end() ? "" : image->second;
  c.divedeTitle = stream.title;
  c.gameName = stream.game_name;
  c.viewerCount = stream.viewer_count;
  // The score must be taken before the next line moves lastRaidedAt out of the history entry.
  c.score = score(before);
  c.lastRaidedAt = std::move(before.lastRaidedAt);
  c.raidedYouCount = before.raidedYouCount;
  c.reason = std::move(reason);
  c.tags = stream.tags;
  if (!stream.started_at.empty()) c.startedAt = stream.started_at;
  return c;
}

// ["a", "b"]: the tags as the log line shows them.
std::string tagList(const std::vector<std::string>& tags) {
  std::string out = "[";
  // At the first tag the text is just "[", size 1, so no comma is written; later tags get ", " in
  // front. No tags give "[]".
  for (const auto& t : tags) out += fmt::format("{}{}", out.size() > 1 ? ", " : "", core::json::dump(t));
  return out + "]";
}

// A GET whose refusal is no error of the source: the answer, or nullopt for a refusal. The
// request's texts word a refusal as "{body}".
template <class Response>
QCoro::Task<core::Result<std::optional<Response>>> unlessRefused(twitch::Helix::Call<Response> request) {
  // The caller can tell three cases apart: an error to pass on, an empty optional for a refusal,
  // and the answer.
  auto answer = co_await std::move(request);
  if (answer) co_return std::optional<Response>(std::move(*answer));
  if (answer.error().kind == core::ErrorKind::Refused) co_return std::optional<Response>();
  co_return core::fail(std::move(answer.error()));
}

}  // namespace

QCoro::Task<ProfileImages> get_user_profile_images(twitch::Credentials who, std::vector<std::string> userIds) {
  ProfileImages images;
  if (userIds.empty()) co_return images;
  // The status is not looked at: a refusal has no "data" and reads as no images.
  auto request =
      twitch::Helix(std::move(who)).users(userIds, {.transport = "{}", .unreadable = "{}", .readRefusals = true});
  auto answer = co_await std::move(request);
  // A failed lookup gives an empty map instead of an error, so the candidates lose their pictures
  // but are still listed.
  if (!answer) co_return images;
  for (auto& user : answer->data) images[user.id] = std::move(user.profile_image_url);
  co_return images;
}

QCoro::Task<core::Result<std::vector<RaidCandidate>>> followed_streams(twitch::Credentials who,
                                                                       const RaidHistory& history) {
  // The credentials are copied, not moved, because the image lookup below needs them again. A
  // refusal counts as an error here, while the follower and category sources turn it into an empty
  // list.
  auto request = twitch::Helix(who).followedStreams({.transport = "Failed to get followed streams: {}",
                                                     .refused = "Failed to get followed streams: {message}",
                                                     .unreadable = "Failed to parse followed streams: {}"});
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  auto looking = get_user_profile_images(who, userIdsOf(answer->data));
  const auto images = co_await std::move(looking);
  std::vector<RaidCandidate> out;
  for (const auto& stream : answer->data)
    out.push_back(candidateOf(stream, images, history, "followed", followed_score));
  logger()->info("[Raid] Found {} followed streams", out.size());
  co_return out;
}

QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_followers_who_divede(twitch::Credentials who,
                                                                               const RaidHistory& history) {
  auto listing = twitch::Helix(who).followers(
      {.transport = "Failed to get followers: {}", .refused = "{body}", .unreadable = "Failed to parse followers: {}"});
  auto followers = co_await std::move(listing);
  // Handled here and not with unlessRefused(), because the warning needs the refusal's text, which
  // that helper drops.
  if (!followers) {
    if (followers.error().kind != core::ErrorKind::Refused) co_return core::fail(std::move(followers.error()));
    logger()->warn("[Raid] Could not get followers (may need re-auth): {}", followers.error().text);
    co_return std::vector<RaidCandidate>{};
  }
  if (followers->data.empty()) co_return std::vector<RaidCandidate>{};

  auto request = twitch::Helix(who).streamsOf<TwitchDivedesResponse>(userIdsOf(followers->data),
                                                                     {.transport = "Failed to get follower streams: {}",
                                                                      .refused = "{body}",
                                                                      .unreadable = "Failed to parse streams: {}"});
  auto asking = unlessRefused(std::move(request));
  auto streams = co_await std::move(asking);
  if (!streams) co_return core::fail(std::move(streams.error()));
  if (!*streams) co_return std::vector<RaidCandidate>{};

  // A reference into the answer, which lives in the coroutine's frame and so stays valid across
  // the await below.
  const auto& live = (*streams)->data;
  auto looking = get_user_profile_images(who, userIdsOf(live));
  const auto images = co_await std::move(looking);
  std::vector<RaidCandidate> out;
  for (const auto& stream : live) out.push_back(candidateOf(stream, images, history, "follower", follower_score));
  logger()->info("[Raid] Found {} followers who are streaming", out.size());
  co_return out;
}

QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_category_streams(twitch::Credentials who,
                                                                           const RaidHistory& history,
                                                                           const RaidMatchingPreferences& prefs) {
  // The streamer's own stream comes first: its category picks the list to search, and its viewers,
  // language and tags go into the filter and the score.
  auto request = twitch::Helix(who).ownStream<MyDivedeResponse>(
      {.transport = "Failed to get my stream: {}", .refused = "{body}", .unreadable = "Failed to parse my stream: {}"});
  auto reading = unlessRefused(std::move(request));
  auto mine = co_await std::move(reading);
  if (!mine) co_return core::fail(std::move(mine.error()));
  // Refused or not live: without a stream of one's own there is no category to search, and the
  // result is an empty list, not an error.
  if (!*mine || (*mine)->data.empty()) co_return std::vector<RaidCandidate>{};

  const MyDivedeData& me = (*mine)->data.front();
  if (me.game_id.empty()) {
    logger()->info("[Raid] No category set on stream, skipping category recommendations");
    co_return std::vector<RaidCandidate>{};
  }
  const OwnDivede own{who.user_id, me.viewer_count, me.language, {me.tags.begin(), me.tags.end()}};
  logger()->info("[Raid] Looking for {} streamers with ~{} viewers (lang: {}, tags: {})", me.game_name, me.viewer_count,
                 me.language, tagList(me.tags));

  auto listed = twitch::Helix(who).categoryStreams<TwitchDivedesResponse>(
      me.game_id, {.transport = "Failed to get category streams: {}",
                   .refused = "{body}",
                   .unreadable = "Failed to parse category streams: {}"});
  auto listing = unlessRefused(std::move(listed));
  auto streams = co_await std::move(listing);
  if (!streams) co_return core::fail(std::move(streams.error()));
  if (!*streams) co_return std::vector<RaidCandidate>{};

  std::vector<TwitchDivedeData> passing;
  for (const auto& stream : (*streams)->data) {
    // The cap counts streams that passed, not streams looked at, and ends the search as soon as it
    // is reached. Filtering before the image lookup means no images are asked for streams that are
    // left out.
    if (passing.size() == kCategoryScored) break;
    if (passes_category_filter(stream, own, prefs)) passing.push_back(stream);
  }
  if (passing.empty()) {
    logger()->info("[Raid] No category streams found matching preferences");
    co_return std::vector<RaidCandidate>{};
  }

  auto looking = get_user_profile_images(who, userIdsOf(passing));
  const auto images = co_await std::move(looking);
  std::vector<RaidCandidate> out;
  for (const auto& stream : passing)
    out.push_back(candidateOf(stream, images, history, "same_category",
                              [&](const RaidedBefore& before) { return category_score(stream, own, prefs, before); }));
  // Highest score first; equal scores keep the order of the listing. Scores 40, 55, 40 become 55,
  // 40, 40, with the first 40 still ahead of the last.
  std::stable_sort(out.begin(), out.end(),
                   [](const RaidCandidate& a, const RaidCandidate& b) { return a.score > b.score; });
  // Cut after the sort, so the streams dropped are the lowest scored ones.
  if (out.size() > kCategoryKept) out.resize(kCategoryKept);
  logger()->info("[Raid] Found {} category streams with tag/language matching", out.size());
  co_return out;
}

QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_followed_streams(twitch::SharedState& state) {
  auto who = twitch::credentials(state);
  if (!who) co_return core::fail(std::move(who.error()));
  // Reading the history blocks, so it is done off the event loop. The credentials are checked
  // before it, so a call without them reads no file.
  auto loading = core::offThread([] { return load_raid_history(); });
  const auto history = co_await std::move(loading);
  // The history stays in this frame until the await below has finished, as followed_streams()
  // holds it by reference.
  auto listing = followed_streams(std::move(*who), history);
  co_return co_await std::move(listing);
}

QCoro::Task<core::Result<std::vector<RaidCandidate>>> get_raid_candidates(twitch::SharedState& state) {
  auto who = twitch::credentials(state);
  if (!who) co_return core::fail(std::move(who.error()));

  struct Files {
    RaidHistory history;
    RaidPreferences lists;
    RaidMatchingPreferences prefs;
  };
  // The three reads share one trip off the event loop, and their results come back together.
  auto loading = core::offThread([] {
    return Files{load_raid_history(), load_raid_preferences(), load_matching_preferences()};
  });
  const Files files = co_await std::move(loading);
  // Sets let a candidate be looked up by user id without walking the lists, and an id listed twice
  // counts once.
  std::unordered_set<std::string> excluded, starred;
  for (const auto& e : files.lists.excluded) excluded.insert(e.userId);
  for (const auto& e : files.lists.starred) starred.insert(e.userId);

  // A source that fails adds nothing; the others still count.
  Sources sources;
  // Each source gets its own copy of the credentials and is awaited before the next one begins. On
  // an error the if is not entered, which leaves that source's list empty.
  auto following = followed_streams(*who, files.history);
  if (auto followed = co_await std::move(following)) sources.followed = std::move(*followed);
  auto asking = get_followers_who_divede(*who, files.history);
  if (auto followers = co_await std::move(asking)) sources.followers = std::move(*followers);
  auto searching = get_category_streams(*who, files.history, files.prefs);
  if (auto category = co_await std::move(searching)) sources.category = std::move(*category);

  auto ranked = rank_candidates(std::move(sources), excluded, starred, files.prefs);
  // The last two counts are the sizes of the streamer's own lists, not how many candidates they
  // affected.
  logger()->info("[Raid] Found {} total raid candidates ({} excluded, {} starred)", ranked.size(), excluded.size(),
                 starred.size());
  co_return ranked;
}

}  // namespace raid
