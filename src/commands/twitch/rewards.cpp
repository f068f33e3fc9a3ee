/*
 * Manages the broadcaster's channel point rewards and their redemptions over the Helix API. Each
 * command first takes the credentials from the shared state, then builds a path with its query,
 * awaits the request and turns the reply into a value or an error text. The shared state is
 * touched only through `session`, before the first await. Nothing is kept between calls.
 */
#include "commands/twitch/rewards.h"

#include <fmt/format.h>

#include "commands/twitch/api.h"
#include "commands/twitch/query.h"
#include "core/helix.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("twitch"); }

constexpr std::string_view kRewards = "/helix/channel_points/custom_rewards";
constexpr std::string_view kRedemptions = "/helix/channel_points/custom_rewards/redemptions";

// Called once at the start of each command. The result then serves the whole call, so a command
// that sends several requests uses the same token and user id throughout.
core::Result<Credentials> session(SharedState& state) {
  return credentials(state, "Not authenticated", "No user ID");
}

// The one reward a create or an update answers with.
core::Result<CustomReward> firstReward(const std::string& body) {
  auto answer = core::helix::read<TwitchCreateRewardResponse>(body);
  if (!answer) return core::fail(fmt::format("Failed to parse response: {}", answer.error()));
  // A reply can parse and still hold no reward. This check has to stay ahead of front(), which is
  // undefined on an empty vector.
  if (answer->data.empty()) return core::fail("No reward returned");
  return customRewardFrom(answer->data.front());
}

// The waiting redemptions of one reward; nothing when the platform refuses or answers oddly.
QCoro::Task<std::vector<Redemption>> waitingRedemptions(std::string token, std::string broadcasterId,
                                                        std::string rewardId) {
  // Asks for a single page and follows no cursor: of 25 waiting redemptions at most 10 come back.
  std::string path = withQuery(kRedemptions, {{"broadcaster_id", broadcasterId},
                                              {"reward_id", rewardId},
                                              {"status", "UNFULFILLED"},
                                              {"first", "10"}});
  auto reply = co_await helixRequest("GET", std::move(path), std::move(token));
  std::vector<Redemption> out;
  // A refusal ends as an empty list rather than an error, so one reward that cannot be read does
  // not cost `get_redemptions` what the others returned. The caller cannot tell it from a reward
  // with nothing waiting.
  if (!reply.success()) co_return out;
  auto answer = core::helix::read<TwitchRedemptionsResponse>(reply.body);
  if (!answer) co_return out;
  for (const auto& r : answer->data) out.push_back(redemptionFrom(r));
  co_return out;
}

}  // namespace

QCoro::Task<core::Result<std::vector<CustomReward>>> get_custom_rewards(SharedState& state) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  // Helix lets an app change only the rewards its own client id created. The filter keeps the list
  // to those, which are the ones the update and delete commands can act on.
  std::string path =
      withQuery(kRewards, {{"broadcaster_id", creds->user_id}, {"only_manageable_rewards", "true"}});
  auto reply = co_await helixRequest("GET", std::move(path), creds->access_token);
  // Tested before the status: when the request never got through, the transport error is what
  // explains the failure, not a status or body.
  if (!reply.sent) co_return core::fail(fmt::format("Failed to get rewards: {}", reply.transportError));
  if (!reply.success())
    co_return core::fail(fmt::format("Failed to get rewards: {} - {}", reply.statusText(), reply.body));
  auto answer = core::helix::read<TwitchCreateRewardResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse rewards: {}", answer.error()));
  std::vector<CustomReward> out;
  // No rewards is a valid answer here and gives an empty list, unlike in `firstReward`, where it
  // is an error.
  for (const auto& r : answer->data) out.push_back(customRewardFrom(r));
  logger()->info("Found {} manageable custom rewards", out.size());
  co_return out;
}

QCoro::Task<core::Result<CustomReward>> create_custom_reward(SharedState& state, CreateRewardRequest request) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  auto body = createRewardBody(request);
  // Has to come before the request, which moves the body away.
  logger()->info("Creating custom reward: {}", core::json::dump(body));
  std::string path = withQuery(kRewards, {{"broadcaster_id", creds->user_id}});
  auto reply = co_await helixRequest("POST", std::move(path), creds->access_token, std::move(body));
  if (!reply.sent) co_return core::fail(fmt::format("Failed to create reward: {}", reply.transportError));
  if (!reply.success()) {
    auto text = fmt::format("Failed to create reward: {} - {}", reply.statusText(), reply.body);
    logger()->error("{}", text);
    co_return core::fail(std::move(text));
  }
  // A reply with a success status but an unreadable or empty body still returns an error, although
  // the platform accepted the request.
  auto reward = firstReward(reply.body);
  if (reward) logger()->info("Created custom reward: {} ({})", reward->title, reward->id);
  co_return reward;
}

QCoro::Task<core::Result<CustomReward>> update_custom_reward(SharedState& state, UpdateRewardRequest request) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  auto body = updateRewardBody(request);
  logger()->info("Updating custom reward {}: {}", request.id, core::json::dump(body));
  // The query names the reward to change; the body carries the new values.
  std::string path = withQuery(kRewards, {{"broadcaster_id", creds->user_id}, {"id", request.id}});
  auto reply = co_await helixRequest("PATCH", std::move(path), creds->access_token, std::move(body));
  if (!reply.sent) co_return core::fail(fmt::format("Failed to update reward: {}", reply.transportError));
  if (!reply.success()) {
    auto text = fmt::format("Failed to update reward: {} - {}", reply.statusText(), reply.body);
    logger()->error("{}", text);
    co_return core::fail(std::move(text));
  }
  auto reward = firstReward(reply.body);
  if (reward) logger()->info("Updated custom reward: {} ({})", reward->title, reward->id);
  co_return reward;
}

// The result is either true or an error, never false. The reply body is read only for the error
// text, as a successful delete has no content to parse.
QCoro::Task<core::Result<bool>> delete_custom_reward(SharedState& state, std::string rewardId) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  std::string path = withQuery(kRewards, {{"broadcaster_id", creds->user_id}, {"id", rewardId}});
  auto reply = co_await helixRequest("DELETE", std::move(path), creds->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to delete reward: {}", reply.transportError));
  if (!reply.success())
    co_return core::fail(fmt::format("Failed to delete reward: {} - {}", reply.statusText(), reply.body));
  logger()->info("Deleted custom reward: {}", rewardId);
  co_return true;
}

QCoro::Task<core::Result<std::vector<Redemption>>> get_redemptions(SharedState& state) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  // Unlike `get_custom_rewards`, this asks without the manageable filter, so the list can include
  // rewards whose redemptions Helix refuses to this app. Those simply add nothing below.
  std::string path = withQuery(kRewards, {{"broadcaster_id", creds->user_id}});
  auto reply = co_await helixRequest("GET", std::move(path), creds->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to get rewards: {}", reply.transportError));
  // A refused list is logged and returned as no redemptions, while a request that was not sent or
  // a body that does not parse is an error.
  if (!reply.success()) {
    logger()->warn("Failed to get rewards: {}", reply.statusText());
    co_return std::vector<Redemption>{};
  }
  auto rewards = core::helix::read<TwitchRewardsResponse>(reply.body);
  if (!rewards) co_return core::fail(fmt::format("Failed to parse rewards: {}", rewards.error()));

  // One reward after the other, so a call never has more than one request out.
  std::vector<Redemption> collected;
  // Stops at the end of the list or at kRewardsAsked, whichever comes first. With three rewards
  // and a limit no lower than that, the call makes four requests, the list included, and collects
  // at most 30 redemptions.
  for (std::size_t i = 0; i < rewards->data.size() && i < kRewardsAsked; ++i) {
    auto some = co_await waitingRedemptions(creds->access_token, creds->user_id, rewards->data[i].id);
    collected.insert(collected.end(), some.begin(), some.end());
  }
  // The collected entries are grouped by reward, so `newestRedemptions` has to see them all
  // together rather than reward by reward. The count logged next is of what it returned.
  auto shown = newestRedemptions(std::move(collected));
  logger()->info("Found {} pending redemptions", shown.size());
  co_return shown;
}

QCoro::Task<core::Result<bool>> update_redemption_status(SharedState& state, std::string rewardId,
                                                         std::string redemptionId, std::string status) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  // Checked before any request goes out, so a status that is not allowed never reaches the
  // platform. A missing session is reported first, even when the status is wrong too.
  if (auto allowed = checkRedemptionStatus(status); !allowed) co_return core::fail(allowed.error());
  std::string path = withQuery(
      kRedemptions, {{"broadcaster_id", creds->user_id}, {"reward_id", rewardId}, {"id", redemptionId}});
  auto reply = co_await helixRequestText("PATCH", std::move(path), creds->access_token, redemptionStatusBody(status));
  if (!reply.sent) co_return core::fail(fmt::format("Failed to update redemption: {}", reply.transportError));
  if (!reply.success())
    co_return core::fail(fmt::format("Failed to update redemption: {} - {}", reply.statusText(), reply.body));
  logger()->info("Updated redemption {} to {}", redemptionId, status);
  co_return true;
}

}  // namespace twitch
