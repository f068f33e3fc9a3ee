#pragma once
// Turns a requested link into a `Song`: first through the media tool `yt-dlp` (which knows the
// length), and when that fails for any reason through the video site's oEmbed endpoint (which
// needs a video id and gives no length). Keeps no state; runs on the event loop without blocking it.
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "peers/yt_dlp/records.h"
#include "core/result.h"

namespace yt_dlp {

struct LookupLimits {
  // A tool that hangs would keep its request (and the chat listener behind it) waiting for good.
  std::chrono::milliseconds ytDlp{30'000};
  std::chrono::milliseconds oEmbed{10'000};
};

// The song for the link, `requestedBy` left empty; the only error is "Could not fetch video info:
// {}. Make sure the URL is valid and the video is public." around the oEmbed road's reason.
QCoro::Task<core::Result<Song>> fetch_youtube_metadata(std::string url, LookupLimits limits = {});

// The two roads on their own.
QCoro::Task<core::Result<Song>> fetch_youtube_ytdlp(std::string url, std::chrono::milliseconds limit);
QCoro::Task<core::Result<Song>> fetch_youtube_oembed(std::string url, std::chrono::milliseconds limit);

// The video id in the link by the site's link forms; may be empty (a short link followed by "?").
std::optional<std::string> extract_youtube_video_id(std::string_view url);

// Whether the link is an http or https address on one of the video site's own hosts: only those
// are handed to `yt-dlp`, which would otherwise fetch whatever a chatter names (the LAN included).
bool is_youtube_host_link(std::string_view url);

}  // namespace yt_dlp
