/*
 * Answers the address for a service name from a fixed table, unless a non-empty environment
 * variable built from that name replaces it. The table is searched first, so a variable cannot add
 * a name the table lacks; such a name throws.
 */
#include "core/endpoint.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

namespace core {

std::string endpoint(std::string_view name) {
  static const std::map<std::string_view, std::string_view> defaults = {
      {"HELIX", "https://api.twitch.tv"},
      {"TWITCH_ID", "https://id.twitch.tv"},
      {"EVENTSUB", "wss://eventsub.wss.twitch.tv/ws"},
      {"IRC", "ircs://irc.chat.twitch.tv:6697"},
      {"YOUTUBE", "https://www.googleapis.com/youtube/v3"},
      {"YOUTUBE_OEMBED", "https://www.youtube.com/oembed"},
      {"OEMBED_PROXY", "https://noembed.com"},
      {"SPOTIFY_ACCOUNTS", "https://accounts.spotify.com"},
      {"SPOTIFY_API", "https://api.spotify.com/v1"},
      {"MODEL_HUB", "https://huggingface.co"},
      {"HUE_DISCOVERY", "https://discovery.meethue.com"},
      {"UPDATE_MANIFEST", CORVULINE_UPDATE_MANIFEST_URL},
  };
  auto it = defaults.find(name);
  if (it == defaults.end()) throw std::logic_error(fmt::format("unknown endpoint {}", name));
  auto var = fmt::format("CORVULINE_{}_URL", name);
  // An empty variable counts as unset. The environment is read anew at each call.
  if (const char* env = std::getenv(var.c_str()); env && *env) return env;
  return std::string(it->second);
}

}  // namespace core
