/*
 * Asks the claimants one after another, awaiting each before the next.
 */
#include "features/eventsub/claimants.h"

#include <algorithm>
#include <utility>

namespace eventsub {

QCoro::Task<bool> offer_to_claimants(Claimants claimants, std::string reward_id, std::string user_name,
                                     std::string_view tag) {
  for (const auto& claimant : claimants) {
    auto claiming = claimant.claim(reward_id, user_name, tag);
    // Stopping here keeps a second claimant from acting on the same redemption.
    if (co_await std::move(claiming)) co_return true;
  }
  co_return false;
}

QCoro::Task<std::vector<std::string>> claimant_reward_ids(Claimants claimants) {
  std::vector<std::string> unique;
  for (const auto& claimant : claimants) {
    auto listing = claimant.reward_ids();
    // A linear search keeps first-seen order: lists {a, b} and {b, c} give a, b, c.
    for (auto& id : co_await std::move(listing))
      if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(std::move(id));
  }
  co_return unique;
}

}  // namespace eventsub
