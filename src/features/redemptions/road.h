#pragma once
// The one road every viewer's light-scene and scene-switch redemption takes, whichever way it was
// found: EventSub as it happens, or the pollers that ask Twitch every few seconds. Each
// redemption is taken once (the handled sets and the acted-on record, processed.h), then a light
// scene goes through the stack of temporary changes (light_stack.h) and is fulfilled when Twitch
// lists it unfulfilled, and a scene switch goes through the approval list and the queue
// (processor.h), whose play step fulfils or refunds it.
//
// EventSub's router reaches it through the road its module declares, which the state record
// implements (state.h).
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "features/redemptions/state.h"
#include "peers/twitch/api.h"
#include "core/result.h"

namespace redemptions {

// A redemption as EventSub delivered it.
struct DeliveredRedemption {
  std::optional<std::string> id;  // without one it cannot be told apart, nor settled
  std::string reward_id;
  std::string reward_title;
  std::string user_name;
  std::optional<std::string> user_input;
  // As Helix writes it ("UNFULFILLED", "FULFILLED"): EventSub's lower-case status, "UNFULFILLED"
  // when it gave none.
  std::string status = "UNFULFILLED";
};

// EventSub's status ("unfulfilled", "fulfilled", …) as Helix writes it.
std::string helix_status(const std::optional<std::string>& eventsub_status);

// Offers the redemption to text-to-speech, light-scene and scene-switch rewards, in that order.
// True when one of them took it (or a road acted on it before: it is left alone); false when none
// is configured for its reward, and it is noted as acted on for the router's other claimants (a
// game or automation reward's redemption acted on before, also before a restart, is left alone).
// `who` settles it on Twitch (the EventSub session's token and broadcaster). The errors: "No Hue
// scene specified", "No target scene specified", the light activation's.
QCoro::Task<core::Result<bool>> take_delivered_redemption(RedemptionsState& state, DeliveredRedemption redemption,
                                                          std::optional<twitch::Credentials> who);

// The polling road's step for one light-scene redemption it took: activates it through the stack
// and fulfils it when listed `status` "UNFULFILLED", whatever the reward's `auto_fulfill` says.
// The activated scene, or the activation's error; a failed fulfilment is only logged, under `tag`.
QCoro::Task<core::Result<std::string>> act_on_light_redemption(RedemptionsState& state, std::string reward_id,
                                                               std::string redemption_id, std::string user_name,
                                                               std::optional<std::string> user_input,
                                                               std::string status,
                                                               std::optional<twitch::Credentials> who, std::string tag);

// The terms a queued switch of a redemption listed in `status` is settled by.
SwitchTerms viewer_switch_terms(const std::string& status, std::optional<twitch::Credentials> who);

}  // namespace redemptions
