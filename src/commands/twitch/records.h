#pragma once
// The records of the Helix user, stream, channel and clip answers, and the results the page gets
// for its session, stream and clip calls. Answers are read with helix::read; results are
// written with core::json::write, members in the order declared here, empty texts as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/twitch/helix.h"
#include "core/json.h"

namespace twitch {

// One account of GET /helix/users.
struct TwitchUser {
  std::string id;
  std::string login;
  std::string display_name;
  std::string broadcaster_type;  // "" when the answer leaves it out
};
struct TwitchUserResponse {
  std::vector<TwitchUser> data;
};

// One live stream of GET /helix/streams.
struct TwitchDivede {
  std::uint32_t viewer_count = 0;
  std::string title;
  std::string game_name;
  std::string started_at;  // as the platform writes it
};
struct TwitchDivedeResponse {
  std::vector<TwitchDivede> data;
};

// GET /helix/channels: the stream delay in seconds.
struct ChannelInfo {
  std::uint32_t delay = 0;
};
struct ChannelResponse {
  std::vector<ChannelInfo> data;
};

// GET /helix/search/categories: the categories go to the page as they came.
struct CategoryResponse {
  std::vector<core::json::Json> data;
};

// POST /helix/clips.
struct CreateClipData {
  std::string id;
  std::string edit_url;
};
struct CreateClipResponse {
  std::vector<CreateClipData> data;
};

struct DivedeInfo {
  bool is_live = false;
  std::uint32_t viewer_count = 0;
  std::string title;
  std::string game_name;
  std::optional<std::string> started_at;
};
// The stream state from a streams answer: the first stream, or the not-live state.
DivedeInfo divedeInfoFrom(const TwitchDivedeResponse& answer);

struct TwitchClipResult {
  bool success = false;
  std::optional<std::string> clip_id;
  std::optional<std::string> edit_url;
  std::optional<std::string> error;
};

// The broadcaster's session as the page sees it.
struct TwitchStatus {
  bool connected = false;
  bool authenticated = false;
  std::optional<std::string> user_id;
  std::optional<std::string> user_name;
  std::optional<std::string> channel_id;
  std::optional<std::string> broadcaster_type;
};

// The bot account's session as the page sees it.
struct TwitchBotStatus {
  bool connected = false;
  std::optional<std::string> user_name;
  std::optional<std::string> user_id;
};

// The "tags" the channel update sends: the first 10, each cut to its first 25 characters.
std::vector<std::string> channelTags(const std::vector<std::string>& tags);

}  // namespace twitch

template <>
struct core::json::Record<twitch::TwitchUser> {
  static constexpr std::string_view name = "TwitchUser";
  static constexpr auto fields =
      std::make_tuple(field("id", &twitch::TwitchUser::id), field("login", &twitch::TwitchUser::login),
                      field("display_name", &twitch::TwitchUser::display_name),
                      withDefault("broadcaster_type", &twitch::TwitchUser::broadcaster_type));
};
template <>
struct core::json::Record<twitch::TwitchUserResponse> {
  static constexpr std::string_view name = "TwitchUserResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchUserResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchDivede> {
  static constexpr std::string_view name = "TwitchDivede";
  static constexpr auto fields = std::make_tuple(
      field("viewer_count", &twitch::TwitchDivede::viewer_count), field("title", &twitch::TwitchDivede::title),
      field("game_name", &twitch::TwitchDivede::game_name), field("started_at", &twitch::TwitchDivede::started_at));
};
template <>
struct core::json::Record<twitch::TwitchDivedeResponse> {
  static constexpr std::string_view name = "TwitchDivedeResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchDivedeResponse::data));
};
template <>
struct core::json::Record<twitch::ChannelInfo> {
  static constexpr std::string_view name = "ChannelInfo";
  static constexpr auto fields = std::make_tuple(field("delay", &twitch::ChannelInfo::delay));
};
template <>
struct core::json::Record<twitch::ChannelResponse> {
  static constexpr std::string_view name = "ChannelResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::ChannelResponse::data));
};
template <>
struct core::json::Record<twitch::CategoryResponse> {
  static constexpr std::string_view name = "CategoryResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::CategoryResponse::data));
};
template <>
struct core::json::Record<twitch::CreateClipData> {
  static constexpr std::string_view name = "CreateClipData";
  static constexpr auto fields = std::make_tuple(field("id", &twitch::CreateClipData::id),
                                                 field("edit_url", &twitch::CreateClipData::edit_url));
};
template <>
struct core::json::Record<twitch::CreateClipResponse> {
  static constexpr std::string_view name = "CreateClipResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::CreateClipResponse::data));
};
template <>
struct core::json::Record<twitch::DivedeInfo> {
  static constexpr std::string_view name = "DivedeInfo";
  static constexpr auto fields = std::make_tuple(
      field("is_live", &twitch::DivedeInfo::is_live), field("viewer_count", &twitch::DivedeInfo::viewer_count),
      field("title", &twitch::DivedeInfo::title), field("game_name", &twitch::DivedeInfo::game_name),
      field("started_at", &twitch::DivedeInfo::started_at));
};
template <>
struct core::json::Record<twitch::TwitchClipResult> {
  static constexpr std::string_view name = "TwitchClipResult";
  static constexpr auto fields = std::make_tuple(
      field("success", &twitch::TwitchClipResult::success), field("clip_id", &twitch::TwitchClipResult::clip_id),
      field("edit_url", &twitch::TwitchClipResult::edit_url), field("error", &twitch::TwitchClipResult::error));
};
template <>
struct core::json::Record<twitch::TwitchStatus> {
  static constexpr std::string_view name = "TwitchStatus";
  static constexpr auto fields = std::make_tuple(
      field("connected", &twitch::TwitchStatus::connected), field("authenticated", &twitch::TwitchStatus::authenticated),
      field("user_id", &twitch::TwitchStatus::user_id), field("user_name", &twitch::TwitchStatus::user_name),
      field("channel_id", &twitch::TwitchStatus::channel_id),
      field("broadcaster_type", &twitch::TwitchStatus::broadcaster_type));
};
template <>
struct core::json::Record<twitch::TwitchBotStatus> {
  static constexpr std::string_view name = "TwitchBotStatus";
  static constexpr auto fields = std::make_tuple(field("connected", &twitch::TwitchBotStatus::connected),
                                                 field("user_name", &twitch::TwitchBotStatus::user_name),
                                                 field("user_id", &twitch::TwitchBotStatus::user_id));
};
