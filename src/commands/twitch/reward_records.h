#pragma once
// Custom rewards and redemptions: what is read from the Helix answers (with helix::read),
// the page's create and update requests, the records the page gets back, and the pure rules the
// commands follow (request bodies, which redemptions the page is shown).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace twitch {

// The reward inside a redemption.
struct TwitchReward {
  std::string id;
  std::string title;
  std::uint32_t cost = 0;
};

struct TwitchRedemption {
  std::string id;
  std::string user_name;
  TwitchReward reward;
  std::string status;
  std::string redeemed_at;  // as the platform writes it
  std::optional<std::string> user_input;
};
struct TwitchRedemptionsResponse {
  std::vector<TwitchRedemption> data;
};

// A reward of the channel's reward list, as far as the redemption look-up needs it.
struct TwitchCustomReward {
  std::string id;
  std::string title;
  std::uint32_t cost = 0;
};
struct TwitchRewardsResponse {
  std::vector<TwitchCustomReward> data;
};

// A reward with its settings.
struct TwitchCustomRewardFull {
  std::string id;
  std::string title;
  std::uint32_t cost = 0;
  std::optional<std::string> prompt;
  bool is_enabled = false;
  bool is_user_input_required = false;
  std::string background_color;
  bool should_redemptions_skip_request_queue = false;
};
struct TwitchCreateRewardResponse {
  std::vector<TwitchCustomRewardFull> data;
};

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
struct core::json::Record<twitch::TwitchReward> {
  static constexpr std::string_view name = "TwitchReward";
  static constexpr auto fields = std::make_tuple(field("id", &twitch::TwitchReward::id),
                                                 field("title", &twitch::TwitchReward::title),
                                                 field("cost", &twitch::TwitchReward::cost));
};
template <>
struct core::json::Record<twitch::TwitchRedemption> {
  using R = twitch::TwitchRedemption;
  static constexpr std::string_view name = "TwitchRedemption";
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("user_name", &R::user_name), field("reward", &R::reward),
                      field("status", &R::status), field("redeemed_at", &R::redeemed_at),
                      field("user_input", &R::user_input));
};
template <>
struct core::json::Record<twitch::TwitchRedemptionsResponse> {
  static constexpr std::string_view name = "TwitchRedemptionsResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchRedemptionsResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchCustomReward> {
  static constexpr std::string_view name = "TwitchCustomReward";
  static constexpr auto fields = std::make_tuple(field("id", &twitch::TwitchCustomReward::id),
                                                 field("title", &twitch::TwitchCustomReward::title),
                                                 field("cost", &twitch::TwitchCustomReward::cost));
};
template <>
struct core::json::Record<twitch::TwitchRewardsResponse> {
  static constexpr std::string_view name = "TwitchRewardsResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchRewardsResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchCustomRewardFull> {
  using R = twitch::TwitchCustomRewardFull;
  static constexpr std::string_view name = "TwitchCustomRewardFull";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("cost", &R::cost), field("prompt", &R::prompt),
      field("is_enabled", &R::is_enabled), field("is_user_input_required", &R::is_user_input_required),
      field("background_color", &R::background_color),
      field("should_redemptions_skip_request_queue", &R::should_redemptions_skip_request_queue));
};
template <>
struct core::json::Record<twitch::TwitchCreateRewardResponse> {
  static constexpr std::string_view name = "TwitchCreateRewardResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchCreateRewardResponse::data));
};
template <>
struct core::json::Record<twitch::CreateRewardRequest> {
  using R = twitch::CreateRewardRequest;
  static constexpr std::string_view name = "CreateRewardRequest";
  static constexpr auto fields = std::make_tuple(
      field("title", &R::title), field("cost", &R::cost), field("prompt", &R::prompt),
      field("is_user_input_required", &R::is_user_input_required), field("background_color", &R::background_color),
      field("is_enabled", &R::is_enabled),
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
