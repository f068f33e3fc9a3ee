/*
 * Works in two phases: each configured reward is listed in each polled status and its new
 * redemptions are gathered in one vector, then that vector is sorted and served one entry at a
 * time. Serving waits until the listings are done, because only then can redemptions of different
 * rewards be put in one order. The listings are awaited one after another, so a single coroutine
 * at a time appends to the shared vector.
 */
#include "features/redemptions/scene_poll.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "features/redemptions/configs.h"
#include "features/redemptions/listing.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/polling.h"
#include "features/redemptions/processor.h"
#include "features/redemptions/road.h"
#include "features/redemptions/rounds.h"
#include "peers/twitch/api.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

constexpr std::string_view kTag = "[SceneSwitch]";

// The lock is held while an empty cache is filled, so two users that find it empty do not both
// load the file. It ends with this coroutine, and the requests that follow run without it.
QCoro::Task<std::vector<std::string>> configuredRewards(RedemptionsState& state) {
  auto pendingConfigs = state.SCENE_SWITCH_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  auto filling = fill_scene_switch_configs(*configs, "Loading {} scene switch configs from disk for polling");
  co_await std::move(filling);
  co_return scene_switch_reward_ids(*configs);
}

// One reward in one status; adds its new redemptions to the round's candidates.
QCoro::Task<> pollListing(RedemptionsState& state, const twitch::Credentials& who, const std::string& rewardId,
                          std::string_view status, std::vector<Candidate>& candidates) {
  auto listing = list_reward_redemptions(who, rewardId, status, "NEWEST");
  auto answer = co_await std::move(listing);
  // A failed listing adds no candidates and ends here, so the reward's other status and the
  // remaining rewards are still asked.
  if (!answer) {
    auto reporting = report_failed_round_listing(state, kTag, answer.error(), rewardId, &remove_scene_switch_config,
                                                 /*logUnreadable=*/false);
    co_await std::move(reporting);
    co_return;
  }
  // The clock is read after the answer has come, so the time the request took counts towards a
  // redemption's age.
  auto sorting =
      sort_handled_redemptions(state, HandledKind::SceneSwitch, std::move(*answer), std::chrono::system_clock::now());
  auto fresh = co_await std::move(sorting);
  if (!fresh.empty())
    logger()->info("[SceneSwitch] Found {} new {} redemptions for reward {}", fresh.size(), status, rewardId);
  add_candidates(candidates, rewardId, status, std::move(fresh));
}

}  // namespace

QCoro::Task<core::Result<std::vector<std::string>>> poll_scene_switch_redemptions(RedemptionsState& state,
                                                                                  twitch::SharedState& session) {
  auto who = twitch::credentials(session, "Not authenticated", "Not authenticated");
  if (!who) co_return core::fail(std::move(who.error()));

  auto listing = configuredRewards(state);
  // The round walks its own list of ids, so a configuration removed during a listing does not
  // disturb the loop below.
  const auto rewardIds = co_await std::move(listing);
  logger()->info("[SceneSwitch] Polling with {} scene switch reward IDs", rewardIds.size());
  std::vector<std::string> enqueued;
  if (rewardIds.empty()) {
    logger()->info("[SceneSwitch] No scene switch configs found, skipping poll");
    co_return enqueued;
  }

  // Read before the first listing, because the sorting in pollListing compares each row with these
  // ids.
  auto loading = load_handled_redemptions(state, HandledKind::SceneSwitch);
  co_await std::move(loading);
  std::vector<Candidate> candidates;
  for (const auto& rewardId : rewardIds) {
    logger()->info("[SceneSwitch] Checking reward_id: {}", rewardId);
    for (const auto status : kPolledStatuses) {
      auto polling = pollListing(state, *who, rewardId, status, candidates);
      co_await std::move(polling);
    }
  }
  // If reward A is listed first with a redemption from 12:00:05 and reward B second with one from
  // 12:00:02, B's is served first.
  serve_oldest_first(candidates);
  for (auto& [rewardId, status, row] : candidates) {
    auto taking = take_redemption(state, HandledKind::SceneSwitch, row.id);
    if (!co_await std::move(taking)) continue;  // another road took it meanwhile
    logger()->info("[SceneSwitch] Processing {} redemption {} from {}", status, row.id, row.user_name);
    // Settled when it plays: fulfilled once OBS shows it, refunded when OBS refuses it.
    auto processing = process_scene_switch_internal(state, row.id, rewardId, row.user_name, row.user_input,
                                                    viewer_switch_terms(status, *who));
    auto scene = co_await std::move(processing);
    // One refused switch is logged and left out of the result; the candidates after it still get
    // their turn.
    if (!scene) {
      logger()->error("[SceneSwitch] FAILED to enqueue scene switch: {}", scene.error());
      continue;
    }
    logger()->info("[SceneSwitch] SUCCESS: Enqueued scene {} for user {}", *scene, row.user_name);
    enqueued.push_back(std::move(*scene));
  }

  {
    // The block gives the lock back as soon as the trim is done. A round without configured
    // rewards has returned earlier and trims nothing.
    auto pendingSet = state.PROCESSED_REDEMPTIONS.lock();
    auto set = co_await std::move(pendingSet);
    set->ids.keepNewest(kProcessedRoundLimit);
  }
  co_return enqueued;
}

}  // namespace redemptions
