/*
 * Builds one HTTP request per method from the caller's credentials and hands it on by one of two
 * paths. The typed methods go through `send` to helix::call, which tests the status and reads the
 * answer into a record; the reply methods go through `sendForReply` to helixRequest and have no
 * Texts to word an error with. None of the methods is a coroutine: each builds its strings and
 * returns the task, so id and text arguments need to live only for the call itself. The views
 * inside `texts` stay views, so their characters must outlive the task. `who_` is the only state
 * and no method changes it.
 */
#include "peers/twitch/helix_client.h"

namespace twitch {
namespace {

// Shared by `redemptions` and `redemptionsReply`, so both ask for the same page size. It is text
// because it goes straight into a query item.
constexpr std::string_view kRedemptionsPage = "10";

}  // namespace

std::string Helix::broadcasterForm() const {
  return core::http::query({{"broadcaster_id", who_.user_id}}, core::http::Encoding::Form);
}

// The key is repeated for each id, not joined with commas: key "user_id", ids 7 and 9 and extra
// first=100 give user_id=7&user_id=9&first=100. With no ids only `extra` is left.
std::string Helix::idQuery(std::string_view key, const std::vector<std::string>& ids,
                           const core::http::QueryItems& extra) {
  // Ids past this count are dropped without an error: of 250 ids the first 100 are sent. A caller
  // that needs them all must split the list itself. Repeated ids are not merged, so each copy
  // takes a place.
  constexpr std::size_t kMostIds = 100;
  core::http::QueryItems items;
  for (std::size_t i = 0; i < ids.size() && i < kMostIds; ++i) items.emplace_back(key, ids[i]);
  // Added after the cut, so `extra` never loses its place to ids: 100 ids and one extra item make
  // 101 items.
  items.insert(items.end(), extra.begin(), extra.end());
  return core::http::query(items);
}

// The raw counterpart of `send`: same inputs, but a timeout in place of Texts, and the reply is
// not tested or read here. `query` must already be encoded, for it is joined to the path as it
// stands.
QCoro::Task<HelixReply> Helix::sendForReply(std::string_view method, std::string_view path, std::string query,
                                            std::optional<std::string> body,
                                            std::optional<std::chrono::milliseconds> timeout) const {
  std::string pathAndQuery(path);
  // The "?" is added only when something follows it: createPollReply passes an empty query and
  // keeps the bare "/helix/polls".
  if (!query.empty()) pathAndQuery += "?" + query;
  return helixRequest(std::string(method), std::move(pathAndQuery), who_, std::move(body), timeout);
}

// ---- accounts ----------------------------------------------------------------------------------

Helix::Call<TwitchUserResponse> Helix::ownAccount(Texts texts) const {
  // With no id in the query, the platform answers for the token's own user. The result therefore
  // depends on the token and not on `who_.user_id`.
  return send<TwitchUserResponse>("GET", kUsers, "", std::nullopt, texts);
}

Helix::Call<TwitchUsersResponse> Helix::users(const std::vector<std::string>& ids, Texts texts) const {
  return send<TwitchUsersResponse>("GET", kUsers, idQuery("id", ids), std::nullopt, texts);
}

// ---- streams -----------------------------------------------------------------------------------

Helix::Call<TwitchFollowedDivedesResponse> Helix::followedStreams(Texts texts) const {
  // Only one page is asked for and no cursor is sent, so channels beyond the fiftieth are not
  // fetched.
  return send<TwitchFollowedDivedesResponse>(
      "GET", kFollowedStreams, core::http::query({{"user_id", who_.user_id}, {"first", "50"}}), std::nullopt, texts);
}

// ---- followers and raids -----------------------------------------------------------------------

Helix::Call<FollowersResponse> Helix::followers(Texts texts) const {
  return send<FollowersResponse>(
      "GET", kFollowers, core::http::query({{"broadcaster_id", who_.user_id}, {"first", "100"}}), std::nullopt, texts);
}

// Both ids travel in the query and there is no body. As the Answer is NoContent, the reply's body
// is not read and `texts.unreadable` is never used; the same holds for the other NoContent
// methods.
Helix::Call<helix::NoContent> Helix::startRaid(std::string_view toBroadcasterId, Texts texts) const {
  return send<NoContent>(
      "POST", kRaids,
      core::http::query({{"from_broadcaster_id", who_.user_id}, {"to_broadcaster_id", toBroadcasterId}}), std::nullopt,
      texts);
}

Helix::Call<helix::NoContent> Helix::cancelRaid(Texts texts) const {
  return send<NoContent>("DELETE", kRaids, core::http::query({{"broadcaster_id", who_.user_id}}), std::nullopt, texts);
}

// ---- the user's channel ------------------------------------------------------------------------

Helix::Call<helix::NoContent> Helix::updateChannel(std::string body, Texts texts) const {
  return send<NoContent>("PATCH", kChannels, broadcasterForm(), std::move(body), texts);
}

// `query` is free text, so it must pass through the encoder. A form writes a space as "+": "just
// chatting" goes out as query=just+chatting&first=10.
Helix::Call<CategoryResponse> Helix::searchCategories(std::string_view query, Texts texts) const {
  return send<CategoryResponse>("GET", kSearchCategories,
                                core::http::query({{"query", query}, {"first", "10"}}, core::http::Encoding::Form),
                                std::nullopt, texts);
}

Helix::Call<CreateClipResponse> Helix::createClip(Texts texts) const {
  return send<CreateClipResponse>("POST", kClips, broadcasterForm(), std::nullopt, texts);
}

// ---- polls and predictions ---------------------------------------------------------------------

Helix::Call<TwitchPollResponse> Helix::polls(Texts texts) const {
  return send<TwitchPollResponse>("GET", kPolls, core::http::query({{"broadcaster_id", who_.user_id}}), std::nullopt,
                                  texts);
}

// The query is empty and `who_.user_id` is not added, so the body has to name the broadcaster
// itself. The same goes for endPoll and for creating or resolving a prediction.
Helix::Call<TwitchPollResponse> Helix::createPoll(std::string body, Texts texts) const {
  return send<TwitchPollResponse>("POST", kPolls, "", std::move(body), texts);
}

Helix::Call<TwitchPollResponse> Helix::endPoll(std::string body, Texts texts) const {
  return send<TwitchPollResponse>("PATCH", kPolls, "", std::move(body), texts);
}

// Sends the same request as createPoll, but with the caller's own time limit, and leaves the
// status and the body for the caller to judge.
QCoro::Task<HelixReply> Helix::createPollReply(std::string body, std::chrono::milliseconds timeout) const {
  return sendForReply("POST", kPolls, "", std::move(body), timeout);
}

Helix::Call<TwitchPredictionResponse> Helix::predictions(Texts texts) const {
  return send<TwitchPredictionResponse>("GET", kPredictions, core::http::query({{"broadcaster_id", who_.user_id}}),
                                        std::nullopt, texts);
}

Helix::Call<TwitchPredictionResponse> Helix::createPrediction(std::string body, Texts texts) const {
  return send<TwitchPredictionResponse>("POST", kPredictions, "", std::move(body), texts);
}

Helix::Call<TwitchPredictionResponse> Helix::resolvePrediction(std::string body, Texts texts) const {
  return send<TwitchPredictionResponse>("PATCH", kPredictions, "", std::move(body), texts);
}

QCoro::Task<HelixReply> Helix::createPredictionReply(std::string body, std::chrono::milliseconds timeout) const {
  return sendForReply("POST", kPredictions, "", std::move(body), timeout);
}

// ---- custom rewards and their redemptions ------------------------------------------------------

Helix::Call<TwitchCreateRewardResponse> Helix::createReward(std::string body, Texts texts) const {
  return send<TwitchCreateRewardResponse>("POST", kRewards, core::http::query({{"broadcaster_id", who_.user_id}}),
                                          std::move(body), texts);
}

// Unlike polls, rewards name the broadcaster in the query, so the body carries only the settings.
// The answer is read with the same record as a newly created reward.
Helix::Call<TwitchCreateRewardResponse> Helix::updateReward(std::string_view rewardId, std::string body,
                                                            Texts texts) const {
  return send<TwitchCreateRewardResponse>("PATCH", kRewards,
                                          core::http::query({{"broadcaster_id", who_.user_id}, {"id", rewardId}}),
                                          std::move(body), texts);
}

Helix::Call<helix::NoContent> Helix::deleteReward(std::string_view rewardId, Texts texts) const {
  return send<NoContent>("DELETE", kRewards, core::http::query({{"broadcaster_id", who_.user_id}, {"id", rewardId}}),
                         std::nullopt, texts);
}

Helix::Call<TwitchRedemptionsResponse> Helix::redemptions(std::string_view rewardId, std::string_view status,
                                                          std::optional<std::string_view> sort, Texts texts) const {
  core::http::QueryItems items{{"broadcaster_id", who_.user_id}, {"reward_id", rewardId}, {"status", status}};
  // Without a value the key is left out altogether, not sent empty, which leaves the order to the
  // platform.
  if (sort) items.emplace_back("sort", *sort);
  items.emplace_back("first", kRedemptionsPage);
  return send<TwitchRedemptionsResponse>("GET", kRedemptions, core::http::query(items), std::nullopt, texts);
}

// `sort` is required here. The items stand in the same order as in `redemptions`, so equal
// arguments with a sort given make the same request there and here.
QCoro::Task<HelixReply> Helix::redemptionsReply(std::string_view rewardId, std::string_view status,
                                                std::string_view sort) const {
  const auto query = core::http::query({{"broadcaster_id", who_.user_id},
                                        {"reward_id", rewardId},
                                        {"status", status},
                                        {"sort", sort},
                                        {"first", kRedemptionsPage}});
  return sendForReply("GET", kRedemptions, query, std::nullopt, std::nullopt);
}

// The reward id and the redemption id are both needed to name one redemption; the change itself is
// in the body.
Helix::Call<helix::NoContent> Helix::updateRedemption(std::string_view rewardId, std::string_view redemptionId,
                                                      std::string body, Texts texts) const {
  return send<NoContent>(
      "PATCH", kRedemptions,
      core::http::query({{"broadcaster_id", who_.user_id}, {"reward_id", rewardId}, {"id", redemptionId}}),
      std::move(body), texts);
}

// ---- EventSub ----------------------------------------------------------------------------------

QCoro::Task<HelixReply> Helix::createEventSubSubscription(std::string body) const {
  return sendForReply("POST", kEventSubSubscriptions, "", std::move(body), std::nullopt);
}

}  // namespace twitch
