#include "features/raid/raiding.h"

#include <utility>

#include <fmt/format.h>

#include "peers/twitch/api.h"
#include "peers/twitch/helix_client.h"
#include "core/http.h"
#include "core/logging.h"

namespace raid {
namespace {

namespace helix = twitch::helix;

auto logger() { return core::log("raid"); }

// What a refused start says, by the status Twitch answered with; a body is looked at as it came
// and shown as what Twitch said in it.
std::string startRefusal(int status, const std::string& body) {
  switch (status) {
    case 400:
      // "offline" is looked for first: a body naming both reads as offline.
      if (body.find("offline") != std::string::npos) return "Target streamer is offline.";
      if (body.find("yourself") != std::string::npos) return "You cannot raid yourself.";
      return "Bad request: " + helix::messageOf(body);
    case 401:
      return "Authentication expired. Please re-login.";
    case 404:
      return "Target streamer not found or not live.";
    case 409:
      return kRaidInProgress;
    case 429:
      return "Rate limited. Please wait a moment and try again.";
    default:
      return fmt::format("Failed to start raid: {} - {}", core::http::statusText(status), helix::messageOf(body));
  }
}

}  // namespace

QCoro::Task<core::Result<bool>> start_raid(twitch::SharedState& state, std::string toBroadcasterId) {
  auto who = twitch::credentials(state);
  if (!who) co_return core::fail(std::move(who.error()));
  // The refusal's text is made here from its status and the body as it came ("{body}" alone),
  // whose words tell some refusals apart; a body that broke off reads as empty.
  auto sending = twitch::Helix(std::move(*who))
                     .startRaid(toBroadcasterId, {.transport = "Network error: {}",
                                                  .refused = "{body}",
                                                  .logRefusal = "[Raid] Failed to start raid: {status} - {body}"});
  auto answer = co_await std::move(sending);
  if (!answer) {
    if (answer.error().kind != core::ErrorKind::Refused) co_return core::fail(std::move(answer.error()));
    co_return core::fail(core::ErrorKind::Refused, startRefusal(answer.error().status, answer.error().text),
                         answer.error().status);
  }
  logger()->info("[Raid] Started raid to broadcaster: {}", toBroadcasterId);
  co_return true;
}

QCoro::Task<core::Result<bool>> cancel_raid(twitch::SharedState& state) {
  auto who = twitch::credentials(state);
  if (!who) co_return core::fail(std::move(who.error()));
  auto sending = twitch::Helix(std::move(*who))
                     .cancelRaid({.transport = "Failed to cancel raid: {}",
                                  .refused = "Failed to cancel raid: {status} - {message}"});
  auto answer = co_await std::move(sending);
  // Twitch answers 404 when no raid is pending any more: there is nothing left to cancel.
  if (!answer && !(answer.error().kind == core::ErrorKind::Refused && answer.error().status == 404))
    co_return core::fail(std::move(answer.error()));
  logger()->info("[Raid] Cancelled raid");
  co_return true;
}

}  // namespace raid
