/*
 * Sends two Helix requests as coroutines: each builds a client from the credentials it is given,
 * awaits one call and passes on the client's error as it came, worded by the set of texts handed
 * over with that call.
 */
#include "features/redemptions/listing.h"

#include <utility>

#include "peers/twitch/helix_client.h"
#include "core/http.h"
#include "core/json.h"

namespace redemptions {
namespace {

// The bare placeholders add no words of their own, so the caller gets just the failure's text.
constexpr twitch::helix::Texts kListing{
    .transport = "{}", .refused = "{message}", .unreadable = "{}", .brokenBody = "Could not read error body"};
// brokenBody is left unset because the refusal text uses the status alone and quotes no body.
constexpr twitch::helix::Texts kFulfilment{
    .transport = "Request failed: {}", .refused = "API returned {status}", .unreadable = "{}"};

}  // namespace

QCoro::Task<core::Result<std::vector<twitch::TwitchRedemption>>> list_reward_redemptions(twitch::Credentials who,
                                                                                         std::string reward_id,
                                                                                         std::string_view status,
                                                                                         std::string_view sort) {
  auto listing = twitch::Helix(std::move(who)).redemptions(reward_id, status, sort, kListing);
  auto answer = co_await std::move(listing);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return std::move(answer->data);
}

QCoro::Task<core::Result<>> update_redemption_status_internal(twitch::Credentials who, std::string reward_id,
                                                              std::string redemption_id, std::string status) {
  // Dumping a JSON object quotes and escapes the status: FULFILLED goes out as
  // {"status":"FULFILLED"}.
  auto marking = twitch::Helix(std::move(who))
                     .updateRedemption(reward_id, redemption_id, core::json::dump(core::json::Json{{"status", status}}),
                                       kFulfilment);
  if (auto marked = co_await std::move(marking); !marked) co_return core::fail(std::move(marked.error()));
  co_return core::Result<>{};
}

}  // namespace redemptions
