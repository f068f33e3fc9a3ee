#pragma once
// The results the page gets for its session, stream and clip calls, written with
// core::json::write, members in the order declared here, empty texts as null. The Helix answers
// they come from are in helix_records.h.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peers/twitch/helix.h"
#include "peers/twitch/helix_records.h"
#include "core/json.h"

namespace twitch {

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
  // True (else left out) while the saved sign-in is kept but Twitch did not answer its check (no
  // connection, a time-out, a 5xx): not signed out, and tried again.
  std::optional<bool> unreachable;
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
      field("connected", &twitch::TwitchStatus::connected),
      field("authenticated", &twitch::TwitchStatus::authenticated), field("user_id", &twitch::TwitchStatus::user_id),
      field("user_name", &twitch::TwitchStatus::user_name), field("channel_id", &twitch::TwitchStatus::channel_id),
      field("broadcaster_type", &twitch::TwitchStatus::broadcaster_type),
      omitIfNone("unreachable", &twitch::TwitchStatus::unreachable));
};
template <>
struct core::json::Record<twitch::TwitchBotStatus> {
  static constexpr std::string_view name = "TwitchBotStatus";
  static constexpr auto fields = std::make_tuple(field("connected", &twitch::TwitchBotStatus::connected),
                                                 field("user_name", &twitch::TwitchBotStatus::user_name),
                                                 field("user_id", &twitch::TwitchBotStatus::user_id));
};
