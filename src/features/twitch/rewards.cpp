/*
 * Manages the channel's custom rewards and their waiting redemptions through Helix. Each command
 * takes credentials from the session, makes its request and turns the platform's records into the
 * program's own. Create and update share `firstReward` to read their answer. get_redemptions is
 * the one command that needs several requests: it lists the rewards, asks for the redemptions of
 * each in turn, then merges and trims them. Failures go back to the caller, except in
 * get_redemptions, where some of them only shorten the list.
 */
#include "features/twitch/rewards.h"

#include <fmt/format.h>

#include "peers/twitch/helix_client.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("twitch"); }

// The reward commands' texts: "{failed}: {status} - {message}" for a refusal.
constexpr helix::Texts kGetRewards{.transport = "Failed to get rewards: {}",
                                   .refused = "Failed to get rewards: {status} - {message}",
                                   .unreadable = "Failed to parse rewards: {}"};
constexpr helix::Texts kCreateReward{.transport = "Failed to create reward: {}",
                                     .refused = "Failed to create reward: {status} - {message}",
                                     .unreadable = "Failed to parse response: {}",
                                     .logRefusal = "Failed to create reward: {status} - {body}"};
constexpr helix::Texts kUpdateReward{.transport = "Failed to update reward: {}",
                                     .refused = "Failed to update reward: {status} - {message}",
                                     .unreadable = "Failed to parse response: {}",
                                     .logRefusal = "Failed to update reward: {status} - {body}"};
// Has no text for an unreadable answer, since delete_custom_reward uses nothing from the answer
// but whether it succeeded.
constexpr helix::Texts kDeleteReward{.transport = "Failed to delete reward: {}",
                                     .refused = "Failed to delete reward: {status} - {message}"};
constexpr helix::Texts kUpdateRedemption{.transport = "Failed to update redemption: {}",
                                         .refused = "Failed to update redemption: {status} - {message}"};

// The one reward a create or an update answers with.
core::Result<CustomReward> firstReward(const core::Result<TwitchCreateRewardResponse>& answer) {
  // The answer is a const reference, so the error is copied, not moved. This test must come before
  // the data is touched.
  if (!answer) return core::fail(answer.error());
  if (answer->data.empty()) return core::fail("No reward returned");
  return customRewardFrom(answer->data.front());
}

// The waiting redemptions of one reward; nothing when the platform refuses or answers oddly.
QCoro::Task<std::vector<Redemption>> waitingRedemptions(Credentials who, std::string rewardId) {
  // Only redemptions still "UNFULFILLED" are asked for; those already fulfilled or canceled do not
  // come back.
  auto request = Helix(std::move(who)).redemptions(rewardId, "UNFULFILLED", std::nullopt, {});
  auto answer = co_await std::move(request);
  std::vector<Redemption> out;
  // The error is dropped on purpose of the return type, which has no room for one: a failed reward
  // adds nothing, and the caller goes on with the others.
  if (!answer) co_return out;
  for (const auto& r : answer->data) out.push_back(redemptionFrom(r));
  co_return out;
}

}  // namespace

QCoro::Task<core::Result<std::vector<CustomReward>>> get_custom_rewards(SharedState& state) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  // `true` limits the listing to rewards this application may manage; get_redemptions passes false
  // to the same call.
  auto request = Helix(*creds).customRewards<TwitchCreateRewardResponse>(true, kGetRewards);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  std::vector<CustomReward> out;
  for (const auto& r : answer->data) out.push_back(customRewardFrom(r));
  logger()->info("Found {} manageable custom rewards", out.size());
  co_return out;
}

QCoro::Task<core::Result<CustomReward>> create_custom_reward(SharedState& state, CreateRewardRequest request) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto body = createRewardBody(request);
  logger()->info("Creating custom reward: {}", core::json::dump(body));
  auto creating = Helix(*creds).createReward(core::json::dump(body), kCreateReward);
  auto answer = co_await std::move(creating);
  // Folds a failed request and an answer without a reward into one error result, so the success
  // log below runs only with a real reward at hand.
  auto reward = firstReward(answer);
  if (reward) logger()->info("Created custom reward: {} ({})", reward->title, reward->id);
  co_return reward;
}

QCoro::Task<core::Result<CustomReward>> update_custom_reward(SharedState& state, UpdateRewardRequest request) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto body = updateRewardBody(request);
  logger()->info("Updating custom reward {}: {}", request.id, core::json::dump(body));
  // The reward's id is passed beside the body because it selects which reward to change, while the
  // body carries the changes.
  auto updating = Helix(*creds).updateReward(request.id, core::json::dump(body), kUpdateReward);
  auto answer = co_await std::move(updating);
  auto reward = firstReward(answer);
  if (reward) logger()->info("Updated custom reward: {} ({})", reward->title, reward->id);
  co_return reward;
}

QCoro::Task<core::Result<bool>> delete_custom_reward(SharedState& state, std::string rewardId) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto request = Helix(*creds).deleteReward(rewardId, kDeleteReward);
  // Only success or failure matters here. A failure returns before the log line, so "Deleted" is
  // logged only once the platform has agreed.
  if (auto deleted = co_await std::move(request); !deleted) co_return core::fail(std::move(deleted.error()));
  logger()->info("Deleted custom reward: {}", rewardId);
  co_return true;
}

QCoro::Task<core::Result<std::vector<Redemption>>> get_redemptions(SharedState& state) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto request = Helix(*creds).customRewards<TwitchRewardsResponse>(false, kGetRewards);
  auto rewards = co_await std::move(request);
  if (!rewards) {
    // A refusal by the platform, such as a 403, is logged and answered with an empty list, so
    // callers see no redemptions instead of an error. Other failures, such as a lost connection,
    // are passed on as errors.
    if (rewards.error().kind != core::ErrorKind::Refused) co_return core::fail(std::move(rewards.error()));
    logger()->warn("Failed to get rewards: {}", core::http::statusText(rewards.error().status));
    co_return std::vector<Redemption>{};
  }

  // One reward after the other, so a call never has more than one request out.
  std::vector<Redemption> collected;
  // Bounded by both the list and kRewardsAsked, which is five by the header: with eight rewards,
  // indexes 0 to 4 are asked, and with three, all of them. Redemptions of later rewards do not
  // show up.
  for (std::size_t i = 0; i < rewards->data.size() && i < kRewardsAsked; ++i) {
    auto asking = waitingRedemptions(*creds, rewards->data[i].id);
    auto some = co_await std::move(asking);
    collected.insert(collected.end(), some.begin(), some.end());
  }
  // Trimming waits until everything is gathered, so the newest are picked across all asked
  // rewards. Five rewards with four redemptions each give 20 collected and ten shown; the count
  // logged next is the ten.
  auto shown = newestRedemptions(std::move(collected));
  logger()->info("Found {} pending redemptions", shown.size());
  co_return shown;
}

QCoro::Task<core::Result<bool>> update_redemption_status(SharedState& state, std::string rewardId,
                                                         std::string redemptionId, std::string status) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  // Rejects a status other than the permitted ones before a request is made, as a redemption's
  // status is passed on in the body as given.
  if (auto allowed = checkRedemptionStatus(status); !allowed) co_return core::fail(std::move(allowed.error()));
  auto request =
      Helix(*creds).updateRedemption(rewardId, redemptionId, redemptionStatusBody(status), kUpdateRedemption);
  if (auto updated = co_await std::move(request); !updated) co_return core::fail(std::move(updated.error()));
  logger()->info("Updated redemption {} to {}", redemptionId, status);
  co_return true;
}

}  // namespace twitch
