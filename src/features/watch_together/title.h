#pragma once
// A queued video's title: a reachability test of the video site (a TCP connection to its oEmbed
// endpoint's host and port, at most 3 s), then `curl` on the oEmbed proxy, at most 10 s. Any
// failure along the way gives no title; it never fails the caller.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace watch_together {

// The proxy's address for the video: OEMBED_PROXY + "/embed?url=" + its watch address, encoded.
std::string title_lookup_url(std::string_view video_id);
// curl's arguments for that address.
std::vector<std::string> curl_arguments(std::string_view video_id);

// The value of the first "title":" in the proxy's answer, up to the first double quote no
// backslash escapes, with \" and then \\ unescaped; none when the answer is not UTF-8 or has no
// such value.
std::optional<std::string> title_from_answer(std::string_view answer);

// The whole look-up, off the event loop.
QCoro::Task<std::optional<std::string>> look_up_title(std::string video_id);

}  // namespace watch_together
