/*
 * Implements the channel commands as coroutines that share one path: take the credentials from the
 * session, build a Helix request with the wording for its failures, await it, and reshape the
 * answer. A missing sign-in ends a command before anything is sent. Failures normally travel back
 * as errors, but a clip refused by the platform comes back as an ordinary result carrying a
 * reason. The helpers that build the update body and pick the first channel do no network work.
 */
#include "features/twitch/channel.h"

#include <QString>

#include <fmt/format.h>

#include "peers/twitch/helix_client.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("twitch"); }

constexpr std::string_view kNotSignedIn = "Not authenticated with Twitch";
constexpr std::string_view kNoUserId = "No user ID";

// "Some(\"x\")" / "None": how the update's arguments are shown in its first log line, so an
// absent value and an empty one can be told apart.
std::string debugText(const std::string& s) { return core::json::dump(core::json::Json(s)); }
std::string debugForm(const std::optional<std::string>& v) {
  return v ? fmt::format("Some({})", debugText(*v)) : "None";
}
// Quotes each item as a JSON string, so a tag holding a comma stays distinguishable from two tags:
// ["a, b"] against ["a", "b"].
std::string listForm(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += debugText(list[i]);
  }
  return out + "]";
}
std::string debugForm(const std::optional<std::vector<std::string>>& v) {
  return v ? fmt::format("Some({})", listForm(*v)) : "None";
}

// A refusal as the channel commands word it.
helix::Texts channelTexts(std::string_view transport, std::string_view unreadable = "") {
  return {.transport = transport, .refused = "Twitch API error {status}: {message}", .unreadable = unreadable};
}

// The signed-in broadcaster's channel information.
template <class Response>
QCoro::Task<core::Result<Response>> channelAnswer(SharedState& state) {
  // The token and user ID are taken before the request is built, so a sign-in missing here costs
  // no network call.
  auto who = credentials(state, kNotSignedIn, kNoUserId);
  if (!who) co_return core::fail(std::move(who.error()));
  auto request = Helix(*who).channel<Response>(
      channelTexts("Failed to get channel info: {}", "Failed to parse channel response: {}"));
  co_return co_await std::move(request);
}

}  // namespace

core::json::Json channelUpdateBody(const std::optional<std::string>& title, const std::optional<std::string>& gameId,
                                   const std::optional<std::vector<std::string>>& tags) {
  // Leaving a key out keeps that value out of the update. An empty title or tag list is treated
  // like an absent one, so this body cannot be used to clear either.
  core::json::Json body = core::json::Json::object();
  if (gameId && !gameId->empty()) body["game_id"] = *gameId;
  if (tags && !tags->empty()) body["tags"] = channelTags(*tags);
  if (title && !title->empty()) body["title"] = *title;
  return body;
}

core::json::Json firstChannel(const core::json::Json& answer) {
  if (answer.is_object()) {
    // The tests run in this order because each one relies on the one before; front() is reached
    // only for an array with at least one element.
    auto data = answer.find("data");
    if (data != answer.end() && data->is_array() && !data->empty()) return data->front();
  }
  return core::json::Json::object();
}

bool isBlankQuery(std::string_view query) {
  // Decoding to QString first lets trimmed() see whole characters, since many Unicode spaces take
  // several bytes in UTF-8. An empty query counts as blank too.
  return QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed().isEmpty();
}

QCoro::Task<core::Result<ChannelDetails>> get_channel_info(SharedState& state) {
  auto reading = channelAnswer<ChannelDetails>(state);
  auto answer = co_await std::move(reading);
  if (!answer) co_return core::fail(std::move(answer.error()));
  // An answer without a channel still succeeds, with an empty object as its value.
  co_return ChannelDetails{firstChannel(answer->value)};
}

QCoro::Task<core::Result<>> update_channel_info(SharedState& state, std::optional<std::string> title,
                                                std::optional<std::string> gameId,
                                                std::optional<std::vector<std::string>> tags) {
  logger()->info("[UpdateChannel] Called with title={}, game_id={}, tags={}", debugForm(title), debugForm(gameId),
                 debugForm(tags));
  auto who = credentials(state, kNotSignedIn, kNoUserId);
  if (!who) co_return core::fail(std::move(who.error()));

  if (title && !title->empty()) logger()->info("[UpdateChannel] Setting title to: {}", *title);
  if (gameId && !gameId->empty()) logger()->info("[UpdateChannel] Setting game_id to: {}", *gameId);
  if (tags && !tags->empty()) logger()->info("[UpdateChannel] Setting tags to: {}", listForm(*tags));
  auto body = channelUpdateBody(title, gameId, tags);
  // Present but empty arguments end here as well: title "" with tags [] builds {} and is refused
  // as bad input without a request.
  if (body.empty()) {
    logger()->warn("[UpdateChannel] No fields to update - body is empty");
    co_return core::fail(core::ErrorKind::BadInput, "No fields to update");
  }

  logger()->info("[UpdateChannel] Sending update to Twitch API: {}", core::json::dump(body));
  auto texts = channelTexts("Failed to update channel info: {}");
  // The log line has room for the whole response body, while the caller's text carries just the
  // status and message.
  texts.logRefusal = "[UpdateChannel] API error {status}: {body}";
  auto request = Helix(*who).updateChannel(core::json::dump(body), texts);
  if (auto sent = co_await std::move(request); !sent) co_return core::fail(std::move(sent.error()));
  logger()->info("[UpdateChannel] Channel info updated successfully!");
  co_return core::Result<>{};
}

QCoro::Task<core::Result<std::uint32_t>> get_divede_delay(SharedState& state) {
  auto reading = channelAnswer<ChannelResponse>(state);
  auto answer = co_await std::move(reading);
  if (!answer) co_return core::fail(std::move(answer.error()));
  // An empty list reads as a delay of 0, so the caller cannot tell it from a channel that has no
  // delay.
  co_return answer->data.empty() ? 0u : answer->data.front().delay;
}

QCoro::Task<core::Result<>> set_divede_delay(SharedState& state, std::uint32_t delaySeconds) {
  // Checked before the session is read, so a bad value is reported even when signed out. 900
  // passes and 901 is refused.
  if (delaySeconds > kMaxDivedeDelay)
    co_return core::fail(core::ErrorKind::BadInput, "Divede delay cannot exceed 900 seconds (15 minutes)");
  struct Copied {
    std::optional<std::string> token, userId, broadcasterType;
  };
  // All three values are copied within one `with` call, so the token, the user ID and the
  // broadcaster type belong to the same session. Nothing refers into the state once the coroutine
  // suspends.
  auto session = state.with([](const State& s) { return Copied{s.access_token, s.user_id, s.broadcaster_type}; });
  if (!session.token) co_return core::fail(core::ErrorKind::NotConnected, std::string(kNotSignedIn));
  if (!session.userId) co_return core::fail(core::ErrorKind::NotConnected, std::string(kNoUserId));
  // An absent type compares unequal to "partner", so a session whose type is unknown is refused in
  // the same way. This spares a request that the platform grants to partners alone.
  if (session.broadcasterType != "partner") co_return core::fail("Divede delay is only available for Twitch Partners");

  // The body names the delay alone, so title, category and tags are not part of this update.
  core::json::Json body = {{"delay", delaySeconds}};
  auto request = Helix({*session.token, *session.userId, state.helix_limiter})
                     .updateChannel(core::json::dump(body), channelTexts("Failed to set stream delay: {}"));
  if (auto sent = co_await std::move(request); !sent) co_return core::fail(std::move(sent.error()));
  logger()->info("Divede delay set to {} seconds", delaySeconds);
  co_return core::Result<>{};
}

QCoro::Task<core::Result<DivedeInfo>> get_divede_info(SharedState& state) {
  auto who = credentials(state);
  if (!who) co_return core::fail(std::move(who.error()));
  // The status is not looked at: a refusal has no "data" and fails as a parse error.
  auto request = Helix(*who).ownStream<TwitchDivedeResponse>({.transport = "Failed to get stream info: {}",
                                                              .unreadable = "Failed to parse stream response: {}",
                                                              .readRefusals = true},
                                                             core::http::Encoding::Form);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return divedeInfoFrom(*answer);
}

QCoro::Task<core::Result<std::vector<core::json::Json>>> search_categories(SharedState& state, std::string query) {
  auto who = credentials(state, kNotSignedIn, std::nullopt);
  if (!who) co_return core::fail(std::move(who.error()));
  // Comes after the credentials check: a blank query gives an empty list when signed in, but the
  // sign-in error when not.
  if (isBlankQuery(query)) co_return std::vector<core::json::Json>{};
  auto request = Helix(*who).searchCategories(
      query, channelTexts("Failed to search categories: {}", "Failed to parse categories response: {}"));
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return std::move(answer->data);
}

// Keeps two sorts of failure apart. Missing credentials, transport trouble and unreadable answers
// are errors of the Result; a refusal by the platform, or an answer with no clip in it, is a
// successful Result whose first field is false and whose last holds the reason.
QCoro::Task<core::Result<TwitchClipResult>> create_twitch_clip(SharedState& state) {
  auto who = credentials(state, kNotSignedIn, "No user ID available");
  if (!who) co_return core::fail(std::move(who.error()));
  logger()->info("Creating Twitch clip for broadcaster: {}", who->user_id);
  // `refused` is the bare message because the prefix is added below, where the status decides the
  // wording. A 403 with the message "Forbidden" becomes "Twitch API error: Forbidden".
  auto request = Helix(*who).createClip({.transport = "Failed to create clip: {}",
                                         .refused = "{message}",
                                         .unreadable = "Failed to parse clip response: {}",
                                         .brokenBody = "Unknown error",
                                         .logRefusal = "Twitch clip creation failed: {status} - {body}"});
  auto answer = co_await std::move(request);
  if (!answer) {
    const auto& error = answer.error();
    if (error.kind != core::ErrorKind::Refused) co_return core::fail(error);
    // The platform answers 404 while the channel is offline.
    auto reason = error.status == 404 ? std::string("You must be live on Twitch to create a clip")
                                      : fmt::format("Twitch API error: {}", error.text);
    co_return TwitchClipResult{false, std::nullopt, std::nullopt, std::move(reason)};
  }
  // Must come before front(), which needs at least one element.
  if (answer->data.empty())
    co_return TwitchClipResult{false, std::nullopt, std::nullopt, "No clip data returned from Twitch"};
  const auto& clip = answer->data.front();
  logger()->info("Twitch clip created: {} - {}", clip.id, clip.edit_url);
  co_return TwitchClipResult{true, clip.id, clip.edit_url, std::nullopt};
}

}  // namespace twitch
