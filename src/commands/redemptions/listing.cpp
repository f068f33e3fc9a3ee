/*
 * Two Helix requests on the same redemptions endpoint: a GET that lists a reward's redemptions and
 * a PATCH that changes the status of one. Both build their query from the broadcaster's id and the
 * reward id, hand the credentials on to the shared Helix call, and pass its error back unchanged.
 * They differ in the texts used for failures.
 */
#include "commands/redemptions/listing.h"

#include <utility>

#include "commands/twitch/helix.h"
#include "core/http.h"
#include "core/json.h"

namespace redemptions {
namespace {

constexpr std::string_view kRedemptions = "/helix/channel_points/custom_rewards/redemptions";
// One page is asked for and no cursor is followed, so a listing holds at most 10 rows. With more
// waiting, the sort order decides which ones are seen.
constexpr std::string_view kPageSize = "10";

// A refused listing is reported with the message from the answer, a refused status change with the
// status code only.
constexpr twitch::helix::Texts kListing{.transport = "{}",
                                .refused = "{message}",
                                .unreadable = "{}",
                                .brokenBody = "Could not read error body"};
constexpr twitch::helix::Texts kFulfilment{.transport = "Request failed: {}",
                                   .refused = "API returned {status}",
                                   .unreadable = "{}"};

}  // namespace

QCoro::Task<core::Result<std::vector<twitch::TwitchRedemption>>> list_reward_redemptions(twitch::Credentials who,
                                                                                 std::string reward_id,
                                                                                 std::string_view status,
                                                                                 std::string_view sort) {
  // Built in a statement of its own, while who still holds the user id; the call below moves the
  // credentials away. The status and sort views are used up here too, before the first co_await.
  auto query = core::http::query({{"broadcaster_id", who.user_id},
                                  {"reward_id", reward_id},
                                  {"status", status},
                                  {"sort", sort},
                                  {"first", kPageSize}});
  auto listing = twitch::helix::call<twitch::TwitchRedemptionsResponse>(std::move(who), "GET", std::string(kRedemptions),
                                                        std::move(query), std::nullopt, kListing);
  auto answer = co_await std::move(listing);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return std::move(answer->data);
}

QCoro::Task<core::Result<>> update_redemption_status_internal(twitch::Credentials who, std::string reward_id,
                                                              std::string redemption_id, std::string status) {
  auto query = core::http::query(
      {{"broadcaster_id", who.user_id}, {"reward_id", reward_id}, {"id", redemption_id}});
  // The ids go in the query and the new status in the body, for example {"status":"FULFILLED"}.
  // The caller learns only whether the request succeeded.
  auto marking = twitch::helix::call<twitch::helix::NoContent>(std::move(who), "PATCH", std::string(kRedemptions), std::move(query),
                                               core::json::dump(core::json::Json{{"status", status}}), kFulfilment);
  if (auto marked = co_await std::move(marking); !marked) co_return core::fail(std::move(marked.error()));
  co_return core::Result<>{};
}

}  // namespace redemptions
