#include "features/eventsub/claimants.h"

#include <algorithm>
#include <utility>

#include "features/automations/reward_mappings.h"
#include "features/automations/runner.h"
#include "features/chess/game.h"
#include "features/wordle/game.h"

namespace eventsub {

QCoro::Task<bool> offer_to_claimants(Claimants claimants, std::string reward_id, std::string user_name,
                                     std::string_view tag) {
  auto chessClaim = chess::claim_redemption(reward_id, user_name, claimants.chess, tag);
  if (co_await std::move(chessClaim)) co_return true;
  if (wordle::claim_redemption(reward_id, user_name, claimants.wordle, tag)) co_return true;
  auto automationClaim = automations::claim_redemption(automations::outlets_of(claimants.obs, claimants.chat),
                                                       std::move(reward_id), std::move(user_name), tag);
  co_return co_await std::move(automationClaim);
}

QCoro::Task<std::vector<std::string>> claimant_reward_ids(Claimants claimants) {
  std::vector<std::string> ids = chess::redemption_reward_ids(claimants.chess);
  if (auto reveal = wordle::reveal_reward_id(claimants.wordle)) ids.push_back(std::move(*reveal));
  auto mapping = automations::mapped_reward_ids();
  auto mapped = co_await std::move(mapping);
  for (auto& id : mapped) ids.push_back(std::move(id));
  std::vector<std::string> unique;
  for (auto& id : ids)
    if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(std::move(id));
  co_return unique;
}

}  // namespace eventsub
