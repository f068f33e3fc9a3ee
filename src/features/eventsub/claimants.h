#pragma once
// The features that claim a channel-point redemption after the redemptions module's rewards, in
// the router's order: the chess undo, then the chess flip, the word game's reveal, then a mapped
// automation. Both roads offer redemptions to them: EventSub as each one arrives, and the polling
// loop for those it lists while EventSub may not be delivering. Neither road settles these
// redemptions on Twitch: they stay as Twitch lists them.
#include <QCoro/QCoroTask>

#include <string>
#include <string_view>
#include <vector>

#include "features/chess/state.h"
#include "features/twitch_chat/state.h"
#include "features/wordle/state.h"
#include "peers/obs/state.h"

namespace eventsub {

struct Claimants {
  chess::SharedState& chess;
  wordle::SharedState& wordle;
  // What mapped automations act on.
  obs::SharedState& obs;
  twitch_chat::SharedState& chat;
};

// Offers the redemption to each in turn: the first whose reward it is acts, saying so under the
// road's `tag` ("[EventSub]", "[BackgroundPolling]"), and the answer is true. False when none
// claims it.
QCoro::Task<bool> offer_to_claimants(Claimants claimants, std::string reward_id, std::string user_name,
                                     std::string_view tag);

// The rewards they claim now, each once, in their order: the chess and reveal rewards whose
// actions are switched on, then every reward mapped to an automation.
QCoro::Task<std::vector<std::string>> claimant_reward_ids(Claimants claimants);

}  // namespace eventsub
