/*
 * Turns one click on a listed redemption into a scene switch and answers with the scene's name.
 * The reward's configuration and the viewer's input settle the target first, so a click that
 * cannot name a scene fails before anything is claimed or queued. A switch already waiting for
 * approval is then approved in place; otherwise the redemption is claimed and a new switch is
 * queued with its terms.
 */
#include "features/redemptions/direct_switch.h"

#include <utility>

#include "features/redemptions/configs.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/processor.h"
#include "features/redemptions/queue.h"
#include "peers/twitch/api.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

// The queue id of the switch of this redemption waiting for approval; none when there is none.
QCoro::Task<std::optional<std::string>> pendingSwitchOf(RedemptionsState& state, const std::string& redemptionId) {
  // The lock lasts until this coroutine returns, so the caller approves the entry after it is
  // released, working from a copied id.
  auto pendingPending = state.PENDING_APPROVAL_QUEUE.lock();
  auto pending = co_await std::move(pendingPending);
  std::optional<std::string> id;
  for (const auto& entry : *pending)
    if (entry.redemption_id == redemptionId) {
      id = entry.id;
      break;
    }
  co_return id;
}

}  // namespace

QCoro::Task<core::Result<std::string>> process_scene_switch_redemption(std::string redemptionId, std::string rewardId,
                                                                       std::optional<std::string> userInput,
                                                                       RedemptionsState& state,
                                                                       twitch::SharedState& session) {
  std::optional<SceneSwitchConfig> config;
  {
    // The pointer found leads into the locked list, so the configuration is copied out before the
    // block ends and releases the lock.
    auto pendingConfigs = state.SCENE_SWITCH_CONFIGS.lock();
    auto configs = co_await std::move(pendingConfigs);
    if (const auto* found = find_reward_config(*configs, rewardId)) config = *found;
  }
  if (!config) co_return core::fail(core::ErrorKind::NotFound, "No scene switch config found for this reward");
  auto target = target_scene_for(*config, userInput);
  if (!target) co_return core::fail(core::ErrorKind::BadInput, "No target scene specified");

  // This comes before the claim below: a waiting switch goes on through its own queue entry and
  // never reaches take_redemption.
  auto finding = pendingSwitchOf(state, redemptionId);
  if (auto pending = co_await std::move(finding)) {
    auto approving = approve_scene_switch(std::move(*pending), state);
    if (auto approved = co_await std::move(approving); !approved) co_return core::fail(std::move(approved.error()));
    logger()->info("[SceneSwitch] Processed redemption: {} -> {}", redemptionId, *target);
    co_return *target;
  }

  // The claim comes before the queueing, so when two roads reach the same redemption, the one
  // refused here queues nothing.
  auto taking = take_redemption(state, HandledKind::SceneSwitch, redemptionId);
  if (!co_await std::move(taking))
    co_return core::fail(core::ErrorKind::Refused, "This redemption was already handled");

  // Without credentials the switch is still queued, only with no settlement set from here.
  SwitchTerms terms;
  // The page lists unfulfilled redemptions: this one is fulfilled once it plays.
  if (auto who = twitch::credentials(session)) terms.settle = std::move(*who);
  terms.return_scene = config->return_scene;
  // A reward with a duration of 30 seconds gives false here, one with no duration gives true.
  terms.becomes_master = !config->duration_seconds;
  auto enqueueing = enqueue_scene_switch(state, redemptionId, config->reward_id, config->reward_title, "", *target,
                                         config->duration_seconds, /*auto_play=*/true, std::move(terms),
                                         /*chaos_applies=*/false);
  co_await std::move(enqueueing);
  logger()->info("[SceneSwitch] Processed redemption: {} -> {}", redemptionId, *target);
  co_return *target;
}

}  // namespace redemptions
