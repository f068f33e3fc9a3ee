/*
 * Builds Data API addresses, sends them, and reduces each answer to the one value its caller
 * needs. A look-up runs from apiUrl through get to one of the readers, which work on the body text
 * alone and need no network. Each look-up checks the reply in a fixed order: was it sent, was the
 * status a success, did the body arrive whole, and then what the body says. No state is kept
 * between calls.
 */
#include "peers/youtube/client.h"

#include <QHostAddress>
#include <QUrl>

#include <fmt/format.h>

#include "core/endpoint.h"

namespace youtube {
namespace {

using core::ErrorKind;
using core::fail;

// The readers below share this, so that every malformed answer has the same error kind and the
// same opening words.
template <class T>
core::Result<T> readAnswer(std::string_view body) {
  auto record = core::json::readText<T>(body, kAnswerForm);
  if (!record) return fail(ErrorKind::BadInput, fmt::format("Failed to parse response: {}", record.error()));
  return record;
}

bool isLoopback(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

}  // namespace

std::string apiUrl(std::string_view path, const core::http::QueryItems& query) {
  return fmt::format("{}{}?{}", core::endpoint("YOUTUBE"), path, core::http::query(query));
}

QCoro::Task<core::http::Reply> get(std::string url) {
  const QUrl address(QString::fromStdString(url));
  // QUrl gives the scheme in lower case, so the comparison holds for "HTTPS" too. An address that
  // does not parse has an empty scheme and is refused here as well.
  if (address.scheme() != "https" && !(address.scheme() == "http" && isLoopback(address.host()))) {
    core::http::Reply refused;
    refused.failed = true;
    refused.cause = "the YouTube address must use HTTPS";
    co_return refused;
  }
  core::http::Request request;
  request.url = std::move(url);
  request.timeout = kRequestLimit;
  request.peer = "YouTube";
  auto pendingSend = core::http::send(std::move(request));
  co_return co_await std::move(pendingSend);
}

// A time-out is named before any cause the reply carries, and an empty cause still gives readable
// words.
std::string whyUnsent(const core::http::Reply& reply) {
  if (reply.timedOut) return "no answer in time";
  return reply.cause.empty() ? "no answer" : reply.cause;
}

std::optional<std::string> chat_gone_reason(int status, std::string_view body) {
  // The Data API's error answer: {"error": {"errors": [{"reason": …}, …], …}}.
  auto answer = core::json::parse(body);
  // A body that is not JSON or lacks the expected shape gives nothing, not an error: the caller
  // then learns only that this refusal does not say the chat is over.
  if (!answer || !answer->is_object()) return std::nullopt;
  const auto error = answer->find("error");
  if (error == answer->end() || !error->is_object()) return std::nullopt;
  const auto errors = error->find("errors");
  if (errors == error->end() || !errors->is_array()) return std::nullopt;
  for (const auto& item : *errors) {
    // A malformed entry is passed over, not taken as the end, so a known reason later in the list
    // still counts.
    if (!item.is_object()) continue;
    const auto reason = item.find("reason");
    if (reason == item.end() || !reason->is_string()) continue;
    const auto& word = reason->get_ref<const std::string&>();
    // Status and word must match as a pair: liveChatEnded with a 404 gives nothing.
    if (status == 403 && word == "liveChatEnded") return "The live chat has ended";
    if (status == 403 && word == "liveChatDisabled") return "The live chat is disabled for this broadcast";
    if (status == 404 && word == "liveChatNotFound") return "The live chat was not found";
  }
  return std::nullopt;
}

core::Result<std::string> channel_id_from(std::string_view body) {
  auto answer = readAnswer<ChannelResponse>(body);
  if (!answer) return fail(answer.error());
  // An empty list is a well-formed answer, so it is NotFound and not the BadInput of an unreadable
  // one.
  if (answer->items.empty()) return fail(ErrorKind::NotFound, "Handle not found");
  return std::move(answer->items.front().id);
}

core::Result<std::string> live_video_from(std::string_view body) {
  auto answer = readAnswer<SearchResponse>(body);
  if (!answer) return fail(answer.error());
  if (answer->items.empty())
    return fail(ErrorKind::NotFound, "No active live stream found. Make sure you're currently live!");
  // Only the first result is looked at. Its videoId is optional, so a result without one gets its
  // own NotFound text.
  auto& id = answer->items.front().id.videoId;
  if (!id) return fail(ErrorKind::NotFound, "No video ID found in response");
  return std::move(*id);
}

core::Result<std::string> live_chat_id_from(std::string_view body) {
  auto answer = readAnswer<VideoResponse>(body);
  if (!answer) return fail(answer.error());
  if (answer->items.empty()) return fail(ErrorKind::NotFound, "Video not found");
  const auto& details = answer->items.front().liveStreamingDetails;
  // The details may be absent, or present without a chat identifier. Both get the same text, as
  // neither leaves a chat to poll.
  if (!details || !details->activeLiveChatId)
    return fail(ErrorKind::NotFound, "Video is not a live stream or chat is not active");
  return *details->activeLiveChatId;
}

core::Result<LiveChatMessagesResponse> chat_page_from(std::string_view body) {
  return readAnswer<LiveChatMessagesResponse>(body);
}

QCoro::Task<core::Result<std::string>> resolve_youtube_handle(std::string apiKey, std::string handle) {
  auto asking = get(apiUrl("/channels", {{"part", "id"}, {"forHandle", handle}, {"key", apiKey}}));
  auto reply = co_await std::move(asking);
  if (!reply.sent) co_return fail(ErrorKind::Transport, fmt::format("Network error: {}", whyUnsent(reply)));
  if (!reply.success()) co_return fail(ErrorKind::Refused, "Failed to resolve handle", reply.status);
  // Tested before reading, so that a body cut short is reported as a Transport failure and not as
  // BadInput.
  if (!reply.bodyComplete) co_return fail(ErrorKind::Transport, "Failed to parse response: the answer broke off");
  co_return channel_id_from(reply.body);
}

QCoro::Task<core::Result<std::string>> get_live_chat_id(std::string apiKey, std::string videoId) {
  auto asking = get(apiUrl("/videos", {{"part", "liveStreamingDetails"}, {"id", videoId}, {"key", apiKey}}));
  auto reply = co_await std::move(asking);
  if (!reply.sent) co_return fail(ErrorKind::Transport, fmt::format("Request failed: {}", whyUnsent(reply)));
  // The numeric status goes along with the text, so callers can tell refusals apart without
  // reading the words.
  if (!reply.success())
    co_return fail(ErrorKind::Refused, fmt::format("API error {}: {}", reply.statusText(), reply.readableBody()),
                   reply.status);
  if (!reply.bodyComplete) co_return fail(ErrorKind::Transport, "Failed to parse response: the answer broke off");
  co_return live_chat_id_from(reply.body);
}

}  // namespace youtube
