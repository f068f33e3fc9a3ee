/*
 * Reads and changes the signed-in user's channel, looks up categories and creates clips through
 * Helix. The calls share one path: check the arguments and the session, await one request, tell a
 * missing answer from a refusal, then read the body into a record or raw JSON. The session is used
 * just before the request, and the awaited part works on copies of the token and user id. A
 * failure goes back as an error text that names the step, except that a refused clip comes back as
 * a result marked unsuccessful.
 */
#include "commands/twitch/channel.h"

#include <QString>
#include <QUrl>

#include <fmt/format.h>

#include "commands/twitch/api.h"
#include "core/helix.h"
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
// Quotes the entries, so the two tags a and b show as ["a", "b"] and an empty list as [].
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

std::string channelsPath(const std::string& userId) { return "/helix/channels?broadcaster_id=" + formEncode(userId); }

// The body of a refusal as the error texts carry it; `unreadable` stands for a body that broke off.
std::string bodyText(const HelixReply& reply, std::string_view unreadable = "") {
  return reply.bodyComplete ? reply.body : std::string(unreadable);
}

// A 401 whose body is "expired" reads "Twitch API error 401 Unauthorized: expired".
std::string apiError(const HelixReply& reply) {
  return fmt::format("Twitch API error {}: {}", reply.statusText(), bodyText(reply));
}

}  // namespace

std::string formEncode(std::string_view text) {
  // Qt keeps the unreserved set (letters, digits, "-._~"); the form serializer keeps "*" too,
  // encodes "~", and writes a space as "+".
  QByteArray encoded = QUrl::toPercentEncoding(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                               " *", "~");
  // Spaces were exempted from the encoding above so that they can be swapped here. A plus sign in
  // the input has already become %2B by now, so the two stay distinct: "a+b c" gives "a%2Bb+c".
  encoded.replace(' ', '+');
  return encoded.toStdString();
}

// Puts in just the values that hold something. An absent value and an empty one both mean "leave
// as it is", so an empty title does not clear the channel's title. With nothing to change the
// result is an empty object, which update_channel_info takes as its sign to stop.
core::json::Json channelUpdateBody(const std::optional<std::string>& title, const std::optional<std::string>& gameId,
                                   const std::optional<std::vector<std::string>>& tags) {
  core::json::Json body = core::json::Json::object();
  if (gameId && !gameId->empty()) body["game_id"] = *gameId;
  if (tags && !tags->empty()) body["tags"] = channelTags(*tags);
  if (title && !title->empty()) body["title"] = *title;
  return body;
}

// Falls back to an empty object when the answer is not an object or its "data" is absent, not an
// array or empty. The order of the tests matters: front() on an empty array is undefined.
core::json::Json firstChannel(const core::json::Json& answer) {
  if (answer.is_object()) {
    auto data = answer.find("data");
    if (data != answer.end() && data->is_array() && !data->empty()) return data->front();
  }
  return core::json::Json::object();
}

// Whitespace at both ends is trimmed first, so a query of spaces and tabs counts as blank.
bool isBlankQuery(std::string_view query) {
  return QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed().isEmpty();
}

// Keeps the channel as raw JSON, where get_divede_delay reads the same address into a record. A
// successful answer without a channel gives details around an empty object, not an error.
QCoro::Task<core::Result<ChannelDetails>> get_channel_info(SharedState& state) {
  auto who = credentials(state, kNotSignedIn, kNoUserId);
  if (!who) co_return core::fail(who.error());
  auto reply = co_await helixRequest("GET", channelsPath(who->user_id), who->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to get channel info: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(apiError(reply));
  auto answer = core::helix::parse(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse channel response: {}", answer.error()));
  co_return ChannelDetails{firstChannel(answer->root)};
}

QCoro::Task<core::Result<>> update_channel_info(SharedState& state, std::optional<std::string> title,
                                                std::optional<std::string> gameId,
                                                std::optional<std::vector<std::string>> tags) {
  // Logged before the checks, so that a call refused below still shows what it was given.
  logger()->info("[UpdateChannel] Called with title={}, game_id={}, tags={}", debugForm(title), debugForm(gameId),
                 debugForm(tags));
  // Comes before the test for an empty body, so a signed-out caller hears about the sign-in even
  // when there is nothing to update.
  auto who = credentials(state, kNotSignedIn, kNoUserId);
  if (!who) co_return core::fail(who.error());

  if (title && !title->empty()) logger()->info("[UpdateChannel] Setting title to: {}", *title);
  if (gameId && !gameId->empty()) logger()->info("[UpdateChannel] Setting game_id to: {}", *gameId);
  if (tags && !tags->empty()) logger()->info("[UpdateChannel] Setting tags to: {}", listForm(*tags));
  auto body = channelUpdateBody(title, gameId, tags);
  // For example, title "" with no game id and an empty tag list gives {}, and no request is sent.
  if (body.empty()) {
    logger()->warn("[UpdateChannel] No fields to update - body is empty");
    co_return core::fail("No fields to update");
  }

  logger()->info("[UpdateChannel] Sending update to Twitch API: {}", core::json::dump(body));
  auto reply = co_await helixRequest("PATCH", channelsPath(who->user_id), who->access_token, body);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to update channel info: {}", reply.transportError));
  if (!reply.success()) {
    logger()->error("[UpdateChannel] API error {}: {}", reply.statusText(), bodyText(reply));
    co_return core::fail(apiError(reply));
  }
  logger()->info("[UpdateChannel] Channel info updated successfully!");
  co_return core::Result<>{};
}

QCoro::Task<core::Result<std::uint32_t>> get_divede_delay(SharedState& state) {
  auto who = credentials(state, kNotSignedIn, kNoUserId);
  if (!who) co_return core::fail(who.error());
  auto reply = co_await helixRequest("GET", channelsPath(who->user_id), who->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to get channel info: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(apiError(reply));
  auto answer = core::helix::read<ChannelResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse channel response: {}", answer.error()));
  // No channel in the answer counts as a delay of 0; the test also keeps front() away from an
  // empty list.
  co_return answer->data.empty() ? 0u : answer->data.front().delay;
}

QCoro::Task<core::Result<>> set_divede_delay(SharedState& state, std::uint32_t delaySeconds) {
  // The limit itself is allowed. The test needs no session, so an excessive value is refused
  // before the sign-in is looked at.
  if (delaySeconds > kMaxDivedeDelay) co_return core::fail("Divede delay cannot exceed 900 seconds (15 minutes)");
  struct Copied {
    std::optional<std::string> token, userId, broadcasterType;
  };
  // credentials() does not give the broadcaster type, so this call takes its own copies. Taking
  // the three values in one locked step keeps them from mixing two sessions, as could happen if
  // the user signed in again between separate reads.
  auto session = state.with([](const State& s) {
    return Copied{s.access_token, s.user_id, s.broadcaster_type};
  });
  if (!session.token) co_return core::fail(std::string(kNotSignedIn));
  if (!session.userId) co_return core::fail(std::string(kNoUserId));
  // An absent type compares unequal to the text, so a session that does not know its type is
  // refused as well.
  if (session.broadcasterType != "partner") co_return core::fail("Divede delay is only available for Twitch Partners");

  core::json::Json body = {{"delay", delaySeconds}};
  auto reply = co_await helixRequest("PATCH", channelsPath(*session.userId), *session.token, body);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to set stream delay: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(apiError(reply));
  logger()->info("Divede delay set to {} seconds", delaySeconds);
  co_return core::Result<>{};
}

QCoro::Task<core::Result<DivedeInfo>> get_divede_info(SharedState& state) {
  auto who = credentials(state, "Not authenticated", kNoUserId);
  if (!who) co_return core::fail(who.error());
  auto reply = co_await helixRequest("GET", "/helix/streams?user_id=" + formEncode(who->user_id), who->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to get stream info: {}", reply.transportError));
  // The status is not looked at: a refusal has no "data" and fails as a parse error.
  auto answer = core::helix::read<TwitchDivedeResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse stream response: {}", answer.error()));
  co_return divedeInfoFrom(*answer);
}

QCoro::Task<core::Result<std::vector<core::json::Json>>> search_categories(SharedState& state, std::string query) {
  // A search is not tied to a channel, so just the token is required and a missing user id is no
  // error.
  auto who = credentials(state, kNotSignedIn, std::nullopt);
  if (!who) co_return core::fail(who.error());
  // Answers a blank query with an empty list and no request. The sign-in test comes first, so a
  // signed-out caller gets the error even for a blank query.
  if (isBlankQuery(query)) co_return std::vector<core::json::Json>{};
  auto path = "/helix/search/categories?query=" + formEncode(query) + "&first=10";
  auto reply = co_await helixRequest("GET", path, who->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to search categories: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(apiError(reply));
  auto answer = core::helix::read<CategoryResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse categories response: {}", answer.error()));
  // A member of a local is not moved implicitly on return; without the move the whole list would
  // be copied.
  co_return std::move(answer->data);
}

// Reports failure in two ways, and a caller must look at both. A missing sign-in, a request that
// got no answer and an unreadable success body are errors of the Result. A refusal by the
// platform, or a success without clip data, is a TwitchClipResult whose first value is false and
// whose last holds the reason.
QCoro::Task<core::Result<TwitchClipResult>> create_twitch_clip(SharedState& state) {
  auto who = credentials(state, kNotSignedIn, "No user ID available");
  if (!who) co_return core::fail(who.error());
  logger()->info("Creating Twitch clip for broadcaster: {}", who->user_id);
  auto reply =
      co_await helixRequest("POST", "/helix/clips?broadcaster_id=" + formEncode(who->user_id), who->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to create clip: {}", reply.transportError));
  if (!reply.success()) {
    // A body that broke off shows as "Unknown error" here, where the other calls leave that part
    // of the message empty.
    auto body = bodyText(reply, "Unknown error");
    logger()->error("Twitch clip creation failed: {} - {}", reply.statusText(), body);
    // The platform answers 404 while the channel is offline.
    auto reason = reply.status == 404 ? std::string("You must be live on Twitch to create a clip")
                                      : fmt::format("Twitch API error: {}", body);
    co_return TwitchClipResult{false, std::nullopt, std::nullopt, std::move(reason)};
  }
  auto answer = core::helix::read<CreateClipResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse clip response: {}", answer.error()));
  if (answer->data.empty())
    co_return TwitchClipResult{false, std::nullopt, std::nullopt, "No clip data returned from Twitch"};
  // Refers into answer, which lives in the coroutine's frame until the values have been copied
  // into the result.
  const auto& clip = answer->data.front();
  logger()->info("Twitch clip created: {} - {}", clip.id, clip.edit_url);
  co_return TwitchClipResult{true, clip.id, clip.edit_url, std::nullopt};
}

}  // namespace twitch
