#pragma once
// Base addresses of the outside services. Each has the real public default and may be replaced
// through CORVULINE_<NAME>_URL (tests point the program at the loopback fakes this way).
// Names: HELIX, TWITCH_ID, EVENTSUB, IRC, YOUTUBE, YOUTUBE_OEMBED, OEMBED_PROXY, SPOTIFY_ACCOUNTS,
// SPOTIFY_API, MODEL_HUB, HUE_DISCOVERY, UPDATE_MANIFEST.
#include <string>
#include <string_view>

namespace core {

std::string endpoint(std::string_view name);

}  // namespace core
