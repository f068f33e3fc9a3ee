/*
 * Runs one complete round over the light-scene rewards and reports which scenes it activated. It
 * first collects candidates from each reward's listings, then puts them in one order and handles
 * them singly: claim, activate, then fulfil or perhaps refund. The configurations and the handled
 * ids live in the shared state behind their own locks, which this code holds only for short steps
 * and not across the requests to Twitch. A listing or a scene that fails is logged and the round
 * moves on.
 */
#include "features/redemptions/light_poll.h"

#include <chrono>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "features/redemptions/configs.h"
#include "features/redemptions/light_stack.h"
#include "features/redemptions/listing.h"
#include "features/redemptions/polling.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/rounds.h"
#include "peers/twitch/api.h"
#include "peers/twitch/reward_records.h"
#include "features/twitch/rewards.h"
#include "core/json.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

constexpr std::string_view kTag = "[SmartHome]";

// The ids as a list of quoted texts: ["a", "b"].
std::string quotedList(const std::vector<std::string>& ids) {
  // Dumping each id as JSON adds the quotes and escapes special characters; no ids at all give
  // "[]".
  std::vector<std::string> quoted;
  quoted.reserve(ids.size());
  for (const auto& id : ids) quoted.push_back(core::json::dump(core::json::Json(id)));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// Fills the configurations under their lock and returns only the ids. The round then works from
// that copy, so a failed listing can remove a configuration without disturbing the loop over the
// rewards.
QCoro::Task<std::vector<std::string>> configuredRewards(RedemptionsState& state) {
  auto pendingConfigs = state.SMART_HOME_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  auto filling = fill_smart_home_configs(*configs, "[SmartHome] Loading {} configs from disk for polling");
  co_await std::move(filling);
  std::vector<std::string> ids;
  for (const auto& config : *configs) ids.push_back(config.reward_id);
  co_return ids;
}

// One reward in one status; adds its new redemptions to the round's candidates.
QCoro::Task<> pollListing(RedemptionsState& state, const twitch::Credentials& who, const std::string& rewardId,
                          std::string_view status, std::vector<Candidate>& candidates) {
  // Asks for the newest first, so recent redemptions head the answer; the order of service is
  // decided later, over all listings together.
  auto listing = list_reward_redemptions(who, rewardId, status, "NEWEST");
  auto answer = co_await std::move(listing);
  if (!answer) {
    // A failure ends only this listing. The removal function is handed over because the helper
    // decides from the error whether the reward's configuration has to go.
    auto reporting = report_failed_round_listing(state, kTag, answer.error(), rewardId, &remove_smart_home_config,
                                                 /*logUnreadable=*/true);
    co_await std::move(reporting);
    co_return;
  }
  // Redemptions already handled are sorted out here, before they become candidates; the current
  // time is passed in for judging their age.
  auto sorting =
      sort_handled_redemptions(state, HandledKind::SmartHome, std::move(*answer), std::chrono::system_clock::now());
  auto fresh = co_await std::move(sorting);
  if (!fresh.empty())
    logger()->info("[SmartHome] Found {} new {} redemptions for reward {}", fresh.size(), status, rewardId);
  add_candidates(candidates, rewardId, status, std::move(fresh));
}

}  // namespace

QCoro::Task<core::Result<std::vector<std::string>>> poll_smart_home_redemptions(RedemptionsState& state,
                                                                                twitch::SharedState& session) {
  // The ids handled earlier must be in memory before the first listing is sorted, or old
  // redemptions would look new. This happens even when the credentials check below then ends the
  // round.
  auto loading =
      load_processed_smart_home_redemptions(state, "[SmartHome] Loaded {} processed redemption IDs from disk");
  co_await std::move(loading);
  auto who = twitch::credentials(session);
  if (!who) co_return core::fail(std::move(who.error()));

  auto listing = configuredRewards(state);
  const auto rewardIds = co_await std::move(listing);
  logger()->info("[SmartHome] Polling with {} reward IDs: {}", rewardIds.size(), quotedList(rewardIds));

  // Every listing is gathered before any scene is activated. The listings are awaited one after
  // another, so they can share this vector by reference.
  std::vector<Candidate> candidates;
  for (const auto& rewardId : rewardIds) {
    logger()->info("[SmartHome] Checking reward_id: {}", rewardId);
    for (const auto status : kPolledStatuses) {
      auto polling = pollListing(state, *who, rewardId, status, candidates);
      co_await std::move(polling);
    }
  }
  // Without this, rewards would be served in configuration order. If the first reward was redeemed
  // at 10:05 and the second at 10:01, the second now goes first.
  serve_oldest_first(candidates);
  std::vector<std::string> activated;
  for (auto& [rewardId, status, row] : candidates) {
    // Time passes between the listing and this point, so each redemption is claimed again just
    // before use. The claim is not given back when the scene fails below.
    auto taking = take_redemption(state, HandledKind::SmartHome, row.id);
    if (!co_await std::move(taking)) continue;  // another road took it meanwhile
    logger()->info("[SmartHome] Processing redemption {} from {} (reward: {})", row.id, row.user_name, rewardId);
    auto processing = process_smart_home_internal(state, row.id, rewardId, row.user_name, row.user_input);
    auto scene = co_await std::move(processing);
    if (!scene) {
      logger()->error("[SmartHome] FAILED to process: {}", scene.error());
      // An automatically fulfilled reward is refunded when the bridge did not make the change.
      bool refund = false;
      // Twitch lets only unfulfilled redemptions change status, so one listed as fulfilled keeps
      // `refund` false without asking further.
      if (status == kUnfulfilled) {
        auto deciding = light_refund_due(state, rewardId, scene.error());
        refund = co_await std::move(deciding);
      }
      if (refund) {
        auto refunding = twitch::update_redemption_status(session, rewardId, row.id, "CANCELED");
        if (auto refunded = co_await std::move(refunding); refunded)
          logger()->info("[SmartHome] Canceled redemption {} for user {}", row.id, row.user_name);
        else logger()->error("[SmartHome] Failed to cancel redemption {}: {}", row.id, refunded.error());
      }
      continue;
    }
    logger()->info("[SmartHome] SUCCESS: Activated scene {} for user {}", *scene, row.user_name);
    // Reached only after the scene was activated, since the failure branch continues with the next
    // candidate. The status goes along because only a redemption listed as unfulfilled still needs
    // marking.
    auto fulfilling = fulfil_after_round(session, kTag, status, rewardId, row);
    co_await std::move(fulfilling);
    activated.push_back(std::move(*scene));
  }

  {
    // Trimming waits until all candidates are done, so ids claimed during the round count among
    // the newest. With a limit of 500, a set of 512 loses its 12 oldest.
    auto pendingSet = state.PROCESSED_SMART_HOME_REDEMPTIONS.lock();
    auto set = co_await std::move(pendingSet);
    set->ids.keepNewest(kProcessedRoundLimit);
  }
  co_return activated;
}

}  // namespace redemptions
