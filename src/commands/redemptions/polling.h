#pragma once
// The passes of the background polling loop, one per kind of reward, run one after the other in
// each cycle: light scenes (L), scene switches (S), then text-to-speech (T). Each asks the platform
// for the newest unfulfilled and then fulfilled redemptions of every configured reward of its kind
// and acts on each one it has not handled before that is at most 300 seconds old.
//
// The loop shares its handled sets with the one-round commands of its kind, and shares
// ACTED_ON_REDEMPTIONS with EventSub: a redemption that EventSub acted on is not acted on again,
// but the pass's fulfilment rule still applies to it, so a reward set to fulfil is fulfilled
// whichever road acted.
//
// A pass fails only when its kind has no configured reward; whatever else it meets (failed
// listings, refused actions, failed fulfilments) it handles itself and goes on.
#include <QCoro/QCoroTask>

#include <string>
#include <string_view>
#include <vector>

#include "commands/redemptions/state.h"
#include "commands/twitch/api.h"
#include "commands/twitch/reward_records.h"
#include "core/result.h"

namespace twitch {

// One run of the loop, as its passes see it.
struct PollingRun {
  RedemptionsState& state;
  Credentials who;  // copied from BACKGROUND_TWITCH_CREDS at the top of each cycle
  // A refused sign-in (401) is logged once a run: every listing fails alike until the page's
  // watchdog sees the dead session and stops the loop.
  bool signInRefusalLogged = false;
};

// The redemptions of one reward in one status, in the order received; none when the listing
// failed, which goes unlogged but for the run's first refused sign-in.
QCoro::Task<std::vector<TwitchRedemption>> list_for_pass(PollingRun& run, std::string reward_id,
                                                         std::string_view status, std::string_view sort);

// Notes that the loop acts on the redemption now, so that EventSub leaves it alone; false (and
// logged) when EventSub already acted on it, and then only the pass's fulfilment rule applies.
bool claim_for_loop(RedemptionsState& state, const TwitchRedemption& row);

// L: light-scene rewards. Each new redemption is activated through process_smart_home_internal;
// one listed as unfulfilled is fulfilled after a successful activation, whatever the reward's
// `auto_fulfill` says. Fails with "No smart home configs".
QCoro::Task<core::Result<>> poll_redemptions_internal(PollingRun& run);

// S: scene-switch rewards. Each new redemption goes to the scene-switch queue; one listed as
// unfulfilled is fulfilled once the queue took it, when the reward is set to fulfil automatically.
// Fails with "No scene switch configs".
QCoro::Task<core::Result<>> poll_scene_switch_internal(PollingRun& run);

}  // namespace twitch
