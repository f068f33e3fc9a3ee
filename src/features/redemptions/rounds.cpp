/*
 * Handles the two ends of a polling round for a reward: a listing that failed and a redemption
 * that was acted on. Both steps only log their own failures, so a round can go on to its next
 * reward or row.
 */
#include "features/redemptions/rounds.h"

#include "features/redemptions/listing.h"
#include "features/twitch/rewards.h"
#include "core/http.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

constexpr int kNotFound = 404;

}  // namespace

// The view and reference arguments are used after an await, so the caller must keep them alive
// until the task finishes.
QCoro::Task<> report_failed_round_listing(RedemptionsState& state, std::string_view tag, const core::Error& error,
                                          const std::string& reward_id, RemoveRewardConfig remove, bool logUnreadable) {
  if (error.kind == core::ErrorKind::BadInput && logUnreadable)
    logger()->error("{} Failed to parse API response for reward {}: {}", tag, reward_id, error.text);
  if (error.kind != core::ErrorKind::Refused) co_return;
  // A 503, for example, is logged and the configuration kept; only a 404 goes on to the removal.
  if (error.status != kNotFound) {
    logger()->error("{} API returned status {} for reward {}: {}", tag, core::http::statusText(error.status), reward_id,
                    error.text);
    co_return;
  }
  logger()->warn("{} Reward {} not found on Twitch - removing stale config", tag, reward_id);
  auto removing = remove(state, reward_id);
  if (auto removed = co_await std::move(removing); !removed)
    logger()->error("{} Failed to save updated configs: {}", tag, removed.error());
}

QCoro::Task<> fulfil_after_round(twitch::SharedState& session, std::string_view tag, std::string_view status,
                                 const std::string& reward_id, const twitch::TwitchRedemption& row) {
  // A row listed as "FULFILLED" ends here without a request or a log line.
  if (status != kUnfulfilled) co_return;
  auto marking = twitch::update_redemption_status(session, reward_id, row.id, "FULFILLED");
  if (auto marked = co_await std::move(marking); marked)
    logger()->info("{} Fulfilled redemption {} for user {}", tag, row.id, row.user_name);
  else logger()->error("{} Failed to fulfill redemption {}: {}", tag, row.id, marked.error());
}

}  // namespace redemptions
