#pragma once
// Custom rewards and redemptions: the page's create and update requests, the records the page
// gets back, and the pure rules the commands follow (request bodies, which redemptions the page is
// shown). The Helix answers are in helix_records.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/twitch/helix_records.h"
#include "core/json.h"
#include "core/result.h"

namespace twitch {

// The page's new reward.
struct CreateRewardRequest {
  std::string title;
  std::uint32_t cost = 0;
  std::optional<std::string> prompt;
  bool is_user_input_required = false;
  std::optional<std::string> background_color;
  bool is_enabled = false;
  bool should_redemptions_skip_request_queue = false;
};

// The page's change of a reward: every member but `id` is left unchanged when absent.
struct UpdateRewardRequest {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::uint32_t> cost;
  std::optional<std::string> prompt;
  std::optional<bool> is_enabled;
  std::optional<std::string> background_color;
  std::optional<bool> should_redemptions_skip_request_queue;
};

// A reward as the page gets it.
struct CustomReward {
  std::string id;
  std::string title;
  std::uint32_t cost = 0;
  std::optional<std::string> prompt;
  bool is_enabled = false;
  bool is_user_input_required = false;
  std::string background_color;
  bool should_redemptions_skip_request_queue = false;
};

// A waiting redemption as the page gets it.
struct Redemption {
  std::string id;
  std::string reward_id;
  std::string user_name;
  std::string reward_title;
  std::uint32_t reward_cost = 0;
  std::string status;
  std::string redeemed_at;
  std::optional<std::string> user_input;
};

CustomReward customRewardFrom(const TwitchCustomRewardFull& reward);
Redemption redemptionFrom(const TwitchRedemption& redemption);

// Bodies, with their members in ascending key order. "prompt" and "background_color" go into a
// new reward only when the page gave them (an empty text counts); a change carries only what
// the page gave, and never the id.
core::json::Json createRewardBody(const CreateRewardRequest& request);
core::json::Json updateRewardBody(const UpdateRewardRequest& request);

// How many of the channel's rewards `get_redemptions` asks, and how many redemptions it returns.
inline constexpr std::size_t kRewardsAsked = 5;
inline constexpr std::size_t kRedemptionsShown = 10;

// The redemptions the page is shown: newest first by "redeemed_at" compared as bytes, equal
// times keeping their collected order, at most ten.
std::vector<Redemption> newestRedemptions(std::vector<Redemption> collected);

// A redemption can only be fulfilled or cancelled; the word is taken exactly as written.
core::Result<> checkRedemptionStatus(std::string_view status);
// The status change's body, written as the platform's documentation shows it.
std::string redemptionStatusBody(std::string_view status);

}  // namespace twitch

template <>
struct core::json::Record<twitch::CreateRewardRequest> {
  using R = twitch::CreateRewardRequest;
  static constexpr std::string_view name = "CreateRewardRequest";
  static constexpr auto fields =
      std::make_tuple(field("title", &R::title), field("cost", &R::cost), field("prompt", &R::prompt),
                      field("is_user_input_required", &R::is_user_input_required),
                      field("background_color", &R::background_color), field("is_enabled", &R::is_enabled),
                      field("should_redemptions_skip_request_queue", &R::should_redemptions_skip_request_queue));
  static constexpr ReadPolicy policy = kPageForm;
};
template <>
struct core::json::Record<twitch::UpdateRewardRequest> {
  using R = twitch::UpdateRewardRequest;
  static constexpr std::string_view name = "UpdateRewardRequest";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("cost", &R::cost), field("prompt", &R::prompt),
      field("is_enabled", &R::is_enabled), field("background_color", &R::background_color),
      field("should_redemptions_skip_request_queue", &R::should_redemptions_skip_request_queue));
  static constexpr ReadPolicy policy = kPageForm;
};
template <>
struct core::json::Record<twitch::CustomReward> {
  using R = twitch::CustomReward;
  static constexpr std::string_view name = "CustomReward";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("cost", &R::cost), field("prompt", &R::prompt),
      field("is_enabled", &R::is_enabled), field("is_user_input_required", &R::is_user_input_required),
      field("background_color", &R::background_color),
      field("should_redemptions_skip_request_queue", &R::should_redemptions_skip_request_queue));
};
template <>
struct core::json::Record<twitch::Redemption> {
  using R = twitch::Redemption;
  static constexpr std::string_view name = "Redemption";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("reward_id", &R::reward_id), field("user_name", &R::user_name),
      field("reward_title", &R::reward_title), field("reward_cost", &R::reward_cost), field("status", &R::status),
      field("redeemed_at", &R::redeemed_at), field("user_input", &R::user_input));
};
