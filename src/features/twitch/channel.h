#pragma once
// The broadcaster's channel on Helix: channel information and the stream delay, the live stream's
// state, category search and clips. Each command reads the session once, then makes one request.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/twitch/state.h"
#include "peers/twitch/records.h"
#include "core/json.h"
#include "core/result.h"

namespace twitch {

// The channel's longest stream delay, in seconds.
inline constexpr std::uint32_t kMaxDivedeDelay = 900;

// The channel information object as the platform sent it. (A task of Result<Json> trips g++ 12's
// std::expected comparison with the JSON type's catch-all constructor, hence the wrapper.)
struct ChannelDetails {
  core::json::Json value;
};

QCoro::Task<core::Result<ChannelDetails>> get_channel_info(SharedState& state);
QCoro::Task<core::Result<>> update_channel_info(SharedState& state, std::optional<std::string> title,
                                                std::optional<std::string> gameId,
                                                std::optional<std::vector<std::string>> tags);
QCoro::Task<core::Result<std::uint32_t>> get_divede_delay(SharedState& state);
QCoro::Task<core::Result<>> set_divede_delay(SharedState& state, std::uint32_t delaySeconds);

QCoro::Task<core::Result<DivedeInfo>> get_divede_info(SharedState& state);
QCoro::Task<core::Result<std::vector<core::json::Json>>> search_categories(SharedState& state, std::string query);
QCoro::Task<core::Result<TwitchClipResult>> create_twitch_clip(SharedState& state);

// ---- pieces of the requests, kept apart so they can be checked without a server ----------------

// The PATCH body of a channel update: only the values that are present and not empty, as
// "game_id", "tags" (at most 10, each at most 25 characters) and "title", in that order. An empty
// object means there is nothing to send.
core::json::Json channelUpdateBody(const std::optional<std::string>& title, const std::optional<std::string>& gameId,
                                   const std::optional<std::vector<std::string>>& tags);

// The first element of a channels answer's "data", or an empty object when there is none.
core::json::Json firstChannel(const core::json::Json& answer);

// Whether a search text holds nothing but white space (Unicode's, at either end).
bool isBlankQuery(std::string_view query);

}  // namespace twitch

template <>
struct core::json::Codec<twitch::ChannelDetails> {
  static Result<twitch::ChannelDetails> read(const Json& v) { return twitch::ChannelDetails{v}; }
  static Json write(const twitch::ChannelDetails& v) { return v.value; }
  static std::string expected() { return "any valid JSON value"; }
};
