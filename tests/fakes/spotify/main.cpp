// The Spotify fake as a process of its own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs). Prints "port <n>" once it listens (the accounts service at
// http://127.0.0.1:<n>, the Web API at http://127.0.0.1:<n>/v1), then takes one command a line
// on standard input, answering each with "done" (or "error <text>"), and ends when standard
// input closes, so it never outlives the suite:
//   user {"name": "<display name>" | null, "images": ["<url>", ...]}   the profile
//   playing {"name", "artists": [...], "durationMs", "progressMs", "isPlaying"} | null
//                                                 the track now playing; null: nothing (204)
//   queue <count> | [{"name", "artists", "durationMs"}, ...]   the queue ("Queued Track 1", ...)
//   device true|false                             an active device; without, controls answer 404
//   deny true|false                               the streamer refuses at the authorize page
//   rotate true|false                             refreshes answer a new refresh token
//   lifetime <seconds>                            expires_in of the tokens it gives
//   expire                                        every access token so far answers 401
//   redirect "<uri>"                              one more registered redirect URI
//   answer {"path", "status", "body", "times"}    canned answers; clear ends them and the stalls
//   stall "<path>"
//   requests                                      prints "request <json>" for each request so far:
//                                                 {"method", "path", "query", "form", "bearer"}
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/command_lines.h"
#include "fakes/spotify/server.h"

namespace {

using Json = nlohmann::ordered_json;

Json trackOf(const Json& value, const std::string& fallbackName) {
  return fakes::SpotifyFake::track(value.value("name", fallbackName),
                                   value.value("artists", std::vector<std::string>{"The Lanterns"}),
                                   value.value("durationMs", std::uint64_t{187000}));
}

void command(fakes::SpotifyFake& fake, const std::string& verb, const Json& value) {
  if (verb == "user") {
    fake.setUser(value.at("name").is_null() ? std::nullopt : std::optional(value.at("name").get<std::string>()),
                 value.value("images", std::vector<std::string>{}));
  } else if (verb == "playing") {
    if (value.is_null()) fake.setPlaying(std::nullopt);
    else
      fake.setPlaying(trackOf(value, "Harbour Lights"), value.value("isPlaying", true),
                      value.value("progressMs", std::uint64_t{64000}));
  } else if (verb == "queue") {
    std::vector<Json> tracks;
    if (value.is_number()) {
      for (int i = 1; i <= value.get<int>(); ++i)
        tracks.push_back(fakes::SpotifyFake::track("Queued Track " + std::to_string(i), {"The Lanterns"}));
    } else {
      for (const auto& t : value) tracks.push_back(trackOf(t, "Queued Track"));
    }
    fake.setQueue(std::move(tracks));
  } else if (verb == "device") {
    fake.setDeviceActive(value.get<bool>());
  } else if (verb == "deny") {
    fake.deny(value.get<bool>());
  } else if (verb == "rotate") {
    fake.rotate(value.get<bool>());
  } else if (verb == "lifetime") {
    fake.setLifetime(value.get<std::int64_t>());
  } else if (verb == "expire") {
    fake.expireAccessTokens();
  } else if (verb == "redirect") {
    fake.registerRedirect(value.get<std::string>());
  } else if (verb == "answer") {
    fake.answer(value.at("path").get<std::string>(), value.at("status").get<int>(), value.at("body").get<std::string>(),
                value.value("times", 0));
  } else if (verb == "stall") {
    fake.stall(value.get<std::string>());
  } else if (verb == "clear") {
    fake.clearAnswers();
  } else if (verb == "requests") {
    for (const auto& r : fake.requests()) {
      Json form = Json::object();
      for (const auto& [k, v] : r.form) form[k] = v;
      fakes::printLine("request " + Json{{"method", r.method},
                                         {"path", r.path},
                                         {"query", r.query},
                                         {"form", form},
                                         {"bearer", r.authorization.starts_with("Bearer ")}}
                                        .dump());
    }
  } else {
    throw std::runtime_error("unknown command " + verb);
  }
}

}  // namespace

int main() {
  fakes::SpotifyFake fake;
  fakes::printLine("port " + std::to_string(fake.port()));
  fakes::serveCommandLines([&](const std::string& verb, const Json& value) { command(fake, verb, value); });
  return 0;
}
