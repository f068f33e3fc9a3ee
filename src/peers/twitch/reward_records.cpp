/*
 * Maps Helix reward and redemption answers to the page's records, and the page's requests to the
 * JSON bodies of the calls. The functions are pure: they share no state and send nothing. For a
 * status change, the word goes through checkRedemptionStatus first and then into
 * redemptionStatusBody, which relies on that check.
 */
#include "peers/twitch/reward_records.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace twitch {
namespace {

using core::json::Json;

// A std::map walks its keys in ascending order, so the members come out sorted whatever order the
// callers set them in. With no members the result is still an object, {}, not null.
Json sortedObject(const std::map<std::string, Json>& members) {
  Json out = Json::object();
  for (const auto& [key, value] : members) out[key] = value;
  return out;
}

}  // namespace

// Values are matched by position to CustomReward's declaration: two bools swapped in either place
// would still compile.
CustomReward customRewardFrom(const TwitchCustomRewardFull& r) {
  return CustomReward{r.id,
                      r.title,
                      r.cost,
                      r.prompt,
                      r.is_enabled,
                      r.is_user_input_required,
                      r.background_color,
                      r.should_redemptions_skip_request_queue};
}

Redemption redemptionFrom(const TwitchRedemption& r) {
  return Redemption{r.id,          r.reward.id, r.user_name,   r.reward.title,
                    r.reward.cost, r.status,    r.redeemed_at, r.user_input};
}

Json createRewardBody(const CreateRewardRequest& request) {
  std::map<std::string, Json> members = {
      {"title", request.title},
      {"cost", request.cost},
      {"is_enabled", request.is_enabled},
      {"is_user_input_required", request.is_user_input_required},
      {"should_redemptions_skip_request_queue", request.should_redemptions_skip_request_queue},
  };
  if (request.prompt) members["prompt"] = *request.prompt;
  if (request.background_color) members["background_color"] = *request.background_color;
  return sortedObject(members);
}

// Presence is tested, not the value: a request with just is_enabled set to false gives
// {"is_enabled":false}.
Json updateRewardBody(const UpdateRewardRequest& request) {
  std::map<std::string, Json> members;
  if (request.title) members["title"] = *request.title;
  if (request.cost) members["cost"] = *request.cost;
  if (request.prompt) members["prompt"] = *request.prompt;
  if (request.is_enabled) members["is_enabled"] = *request.is_enabled;
  if (request.background_color) members["background_color"] = *request.background_color;
  if (request.should_redemptions_skip_request_queue)
    members["should_redemptions_skip_request_queue"] = *request.should_redemptions_skip_request_queue;
  return sortedObject(members);
}

std::vector<Redemption> newestRedemptions(std::vector<Redemption> collected) {
  std::stable_sort(collected.begin(), collected.end(),
                   [](const Redemption& a, const Redemption& b) { return a.redeemed_at > b.redeemed_at; });
  // The cut comes after the sort, so 12 collected lose the 2 that sort last.
  if (collected.size() > kRedemptionsShown) collected.resize(kRedemptionsShown);
  return collected;
}

core::Result<> checkRedemptionStatus(std::string_view status) {
  if (status != "FULFILLED" && status != "CANCELED") return core::fail("Status must be FULFILLED or CANCELED");
  return {};
}

// Doubled braces print as single ones. The word goes in without JSON escaping.
std::string redemptionStatusBody(std::string_view status) { return fmt::format(R"({{"status": "{}"}})", status); }

}  // namespace twitch
