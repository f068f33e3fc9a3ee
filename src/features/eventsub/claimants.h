#pragma once
// The features that claim a channel-point redemption after the redemptions module's rewards, in
// the router's order, as the application registers them in the EventSub record: the chess undo,
// then the chess flip, the word game's reveal, then a mapped automation. Both roads offer
// redemptions to them: EventSub as each one arrives, and the polling loop for those it lists while
// EventSub may not be delivering. Neither road settles these redemptions on Twitch: they stay as
// Twitch lists them.
#include <QCoro/QCoroTask>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eventsub {

struct Claimant {
  // When the redemption is for one of this feature's rewards, acts on it, saying so under the
  // road's `tag` ("[EventSub]", "[BackgroundPolling]"), and answers true.
  std::function<QCoro::Task<bool>(std::string reward_id, std::string user_name, std::string_view tag)> claim;
  // The rewards it claims now, in its own order.
  std::function<QCoro::Task<std::vector<std::string>>()> reward_ids;
};

using Claimants = std::vector<Claimant>;

// Offers the redemption to each in turn: the first whose reward it is acts, and the answer is
// true. False when none claims it.
QCoro::Task<bool> offer_to_claimants(Claimants claimants, std::string reward_id, std::string user_name,
                                     std::string_view tag);

// The rewards they claim now, each once, in their order.
QCoro::Task<std::vector<std::string>> claimant_reward_ids(Claimants claimants);

}  // namespace eventsub
