#pragma once
// The one client of Helix, the Twitch REST API: a method for each endpoint the program calls,
// holding its HTTP method, its path and its query keys, so that every Helix address is written
// here and nowhere else. A client is made on one caller's credentials (the token, the user id the
// requests name, the limiter they pass and the caller it admits); it is cheap, and the task a
// method returns does not need it any more, so `Helix(who).followers(texts)` may be awaited after
// the client is gone.
//
// The typed methods are helix::call: the answer read as the record asked for, or the error in the
// caller's own words (helix::Texts). The "…Reply" methods hand the reply over as it came, for the
// callers that judge it themselves. Bodies are JSON text, built by the caller.
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "peers/twitch/api.h"
#include "peers/twitch/helix.h"
#include "peers/twitch/helix_records.h"
#include "core/http.h"
#include "core/result.h"

namespace twitch {

class Helix {
 public:
  template <class Answer>
  using Call = QCoro::Task<core::Result<Answer>>;
  using NoContent = helix::NoContent;
  using Texts = helix::Texts;

  explicit Helix(Credentials who) : who_(std::move(who)) {}

  // ---- accounts --------------------------------------------------------------------------------

  // The account the token belongs to.
  Call<TwitchUserResponse> ownAccount(Texts texts) const;
  // The accounts of the first 100 ids.
  Call<TwitchUsersResponse> users(const std::vector<std::string>& ids, Texts texts) const;

  // ---- streams ---------------------------------------------------------------------------------

  // The live streams of the channels the user follows, at most 50.
  Call<TwitchFollowedDivedesResponse> followedStreams(Texts texts) const;
  // The user's own stream, read as Answer; the callers differ in how they write the query.
  template <class Answer>
  Call<Answer> ownStream(Texts texts, core::http::Encoding encoding = core::http::Encoding::Component) const {
    return send<Answer>("GET", kStreams, core::http::query({{"user_id", who_.user_id}}, encoding), std::nullopt, texts);
  }
  // The live streams of the first 100 ids, at most 100: without "first" Helix answers at most 20,
  // whatever the number of ids asked about.
  template <class Answer>
  Call<Answer> streamsOf(const std::vector<std::string>& userIds, Texts texts) const {
    return send<Answer>("GET", kStreams, idQuery("user_id", userIds, {{"first", "100"}}), std::nullopt, texts);
  }
  // The live streams of a category, at most 100.
  template <class Answer>
  Call<Answer> categoryStreams(std::string_view gameId, Texts texts) const {
    return send<Answer>("GET", kStreams, core::http::query({{"game_id", gameId}, {"first", "100"}}), std::nullopt,
                        texts);
  }

  // ---- followers and raids ---------------------------------------------------------------------

  // The first 100 followers of the user's channel.
  Call<FollowersResponse> followers(Texts texts) const;
  // A raid from the user's channel to `toBroadcasterId`, and its cancelling.
  Call<NoContent> startRaid(std::string_view toBroadcasterId, Texts texts) const;
  Call<NoContent> cancelRaid(Texts texts) const;

  // ---- the user's channel ----------------------------------------------------------------------
  // These requests write their queries as a form does.

  // The channel information, read as Answer.
  template <class Answer>
  Call<Answer> channel(Texts texts) const {
    return send<Answer>("GET", kChannels, broadcasterForm(), std::nullopt, texts);
  }
  Call<NoContent> updateChannel(std::string body, Texts texts) const;
  // The first 10 categories the search text finds.
  Call<CategoryResponse> searchCategories(std::string_view query, Texts texts) const;
  Call<CreateClipResponse> createClip(Texts texts) const;

  // ---- polls and predictions -------------------------------------------------------------------

  Call<TwitchPollResponse> polls(Texts texts) const;
  Call<TwitchPollResponse> createPoll(std::string body, Texts texts) const;
  Call<TwitchPollResponse> endPoll(std::string body, Texts texts) const;
  QCoro::Task<HelixReply> createPollReply(std::string body, std::chrono::milliseconds timeout) const;

  Call<TwitchPredictionResponse> predictions(Texts texts) const;
  Call<TwitchPredictionResponse> createPrediction(std::string body, Texts texts) const;
  Call<TwitchPredictionResponse> resolvePrediction(std::string body, Texts texts) const;
  QCoro::Task<HelixReply> createPredictionReply(std::string body, std::chrono::milliseconds timeout) const;

  // ---- custom rewards and their redemptions ----------------------------------------------------

  // The channel's rewards, or only those this application may manage, read as Answer.
  template <class Answer>
  Call<Answer> customRewards(bool onlyManageable, Texts texts) const {
    auto query = onlyManageable
                     ? core::http::query({{"broadcaster_id", who_.user_id}, {"only_manageable_rewards", "true"}})
                     : core::http::query({{"broadcaster_id", who_.user_id}});
    return send<Answer>("GET", kRewards, std::move(query), std::nullopt, texts);
  }
  Call<TwitchCreateRewardResponse> createReward(std::string body, Texts texts) const;
  Call<TwitchCreateRewardResponse> updateReward(std::string_view rewardId, std::string body, Texts texts) const;
  Call<NoContent> deleteReward(std::string_view rewardId, Texts texts) const;

  // The first 10 redemptions of a reward in `status`, in the platform's order unless `sort`
  // ("NEWEST", "OLDEST") is given.
  Call<TwitchRedemptionsResponse> redemptions(std::string_view rewardId, std::string_view status,
                                              std::optional<std::string_view> sort, Texts texts) const;
  QCoro::Task<HelixReply> redemptionsReply(std::string_view rewardId, std::string_view status,
                                           std::string_view sort) const;
  Call<NoContent> updateRedemption(std::string_view rewardId, std::string_view redemptionId, std::string body,
                                   Texts texts) const;

  // ---- EventSub --------------------------------------------------------------------------------

  // One subscription of an EventSub session.
  QCoro::Task<HelixReply> createEventSubSubscription(std::string body) const;

 private:
  static constexpr std::string_view kUsers = "/helix/users";
  static constexpr std::string_view kStreams = "/helix/streams";
  static constexpr std::string_view kFollowedStreams = "/helix/streams/followed";
  static constexpr std::string_view kFollowers = "/helix/channels/followers";
  static constexpr std::string_view kRaids = "/helix/raids";
  static constexpr std::string_view kChannels = "/helix/channels";
  static constexpr std::string_view kSearchCategories = "/helix/search/categories";
  static constexpr std::string_view kClips = "/helix/clips";
  static constexpr std::string_view kPolls = "/helix/polls";
  static constexpr std::string_view kPredictions = "/helix/predictions";
  static constexpr std::string_view kRewards = "/helix/channel_points/custom_rewards";
  static constexpr std::string_view kRedemptions = "/helix/channel_points/custom_rewards/redemptions";
  static constexpr std::string_view kEventSubSubscriptions = "/helix/eventsub/subscriptions";

  // Not coroutines: what the request needs is copied into helix::call's own frame.
  template <class Answer>
  Call<Answer> send(std::string_view method, std::string_view path, std::string query, std::optional<std::string> body,
                    Texts texts) const {
    return helix::call<Answer>(who_, std::string(method), std::string(path), std::move(query), std::move(body), texts);
  }
  QCoro::Task<HelixReply> sendForReply(std::string_view method, std::string_view path, std::string query,
                                       std::optional<std::string> body,
                                       std::optional<std::chrono::milliseconds> timeout) const;

  // "broadcaster_id=<the user>" as a form writes it.
  std::string broadcasterForm() const;
  // A query of `key=id` items, the first 100 ids in order, then `extra`.
  static std::string idQuery(std::string_view key, const std::vector<std::string>& ids,
                             const core::http::QueryItems& extra = {});

  Credentials who_;
};

}  // namespace twitch
