#pragma once
// The YouTube Data API: requests below core::endpoint("YOUTUBE") with the streamer's key, and
// what the program makes of their answers. The key is part of every request address, so no
// failure text here is ever taken from the HTTP client's own description (which quotes the
// address): they come from the error code and the status alone.
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/youtube/records.h"
#include "core/http.h"
#include "core/result.h"

namespace youtube {

// No look-up may hang: a connect waits for one.
inline constexpr std::chrono::seconds kRequestLimit{20};

// The address of `path` (as "/search") with every query value percent-encoded.
std::string apiUrl(std::string_view path, const core::http::QueryItems& query);
// A GET of that address. A base in the clear to anywhere but this machine is refused unsent: the
// key would cross the network readable.
QCoro::Task<core::http::Reply> get(std::string url);
// Why a request got no answer, without its address.
std::string whyUnsent(const core::http::Reply& reply);

// What the answers mean to their callers; any reading failure is "Failed to parse response: {}".
core::Result<std::string> channel_id_from(std::string_view body);
core::Result<std::string> live_video_from(std::string_view body);
core::Result<std::string> live_chat_id_from(std::string_view body);
core::Result<LiveChatMessagesResponse> chat_page_from(std::string_view body);
// What the streamer is told when a poll's refusal says the chat is over: a 403 whose reason is
// liveChatEnded or liveChatDisabled, a 404 whose reason is liveChatNotFound; nothing otherwise.
std::optional<std::string> chat_gone_reason(int status, std::string_view body);

// The channel identifier of a handle (given without its "@").
QCoro::Task<core::Result<std::string>> resolve_youtube_handle(std::string apiKey, std::string handle);
// The live chat identifier of a video's broadcast while its chat is active.
QCoro::Task<core::Result<std::string>> get_live_chat_id(std::string apiKey, std::string videoId);

}  // namespace youtube
