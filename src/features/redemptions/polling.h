#pragma once
// The passes of the background polling loop, one per kind of reward, run one after the other in
// each cycle, in the order EventSub's router offers a redemption to the rewards: light scenes
// (L), scene switches (S), text-to-speech (T), then the chess, word-game and automation rewards
// (R). Each asks the platform for the newest unfulfilled and then fulfilled redemptions of every
// configured reward of its kind and acts on each one it has not handled before that is at most
// 300 seconds old.
//
// The redemptions found in one cycle of a pass are acted on in the order viewers redeemed them.
// The loop takes each through the one road of road.h, shared with EventSub and the one-round
// commands: a redemption that another road took is left alone, and settled by that road.
//
// A pass fails only when its kind has no configured reward; whatever else it meets (failed
// listings, refused actions, failed fulfilments) it handles itself and goes on.
#include <QCoro/QCoroTask>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "features/eventsub/claimants.h"
#include "features/redemptions/state.h"
#include "peers/twitch/api.h"
#include "peers/twitch/reward_records.h"
#include "core/lifetime.h"
#include "core/result.h"

namespace redemptions {

// One run of the loop, as its passes see it.
struct PollingRun {
  RedemptionsState& state;
  twitch::Credentials who;  // copied from BACKGROUND_TWITCH_CREDS at the top of each cycle
  // A refused sign-in (401) is logged once a run: every listing fails alike until the page's
  // watchdog sees the dead session and stops the loop.
  bool signInRefusalLogged = false;
  // What the R pass offers its redemptions to; without them it has nothing to poll.
  std::optional<eventsub::Claimants> claimants = std::nullopt;
  // Rewards whose redemptions Twitch refused to list (403: another application made the reward),
  // which it will refuse for as long as the run lasts; they are not asked for again, so that they
  // take nothing of the listings' share of Twitch's budget. Their redemptions come through EventSub.
  std::set<std::string, std::less<>> refusedRewards = {};
  // The state record's lifetime: a pass whose request outlives the record touches it no more.
  core::Lifetime::View record = {};
};

// The redemptions of one reward in one status, in the order received; none when the listing
// failed, which goes unlogged but for the run's first refused sign-in and a reward's first 403
// (none asked for again in the run).
QCoro::Task<std::vector<twitch::TwitchRedemption>> list_for_pass(PollingRun& run, std::string reward_id,
                                                                 std::string_view status, std::string_view sort);

// One redemption a cycle found, with the reward and the status it was listed under.
struct Candidate {
  std::string reward_id;
  std::string status;
  twitch::TwitchRedemption row;
};

// Puts one answer's new redemptions among the cycle's candidates, and the cycle's candidates in
// the order viewers redeemed them.
void add_candidates(std::vector<Candidate>& candidates, const std::string& reward_id, std::string_view status,
                    std::vector<twitch::TwitchRedemption> rows);
void serve_oldest_first(std::vector<Candidate>& candidates);

// L: light-scene rewards. Each new redemption is activated through the light stack; one listed as
// unfulfilled is fulfilled after a successful activation, whatever the reward's `auto_fulfill`
// says. Fails with "No smart home configs".
QCoro::Task<core::Result<>> poll_redemptions_internal(PollingRun& run);

// S: scene-switch rewards. Each new redemption goes to the scene-switch queue (approval waits for
// a reward not set to fulfil on its own), whose play step settles it on Twitch. Fails with "No
// scene switch configs".
QCoro::Task<core::Result<>> poll_scene_switch_internal(PollingRun& run);

// R: the rewards of the router's later claimants (claimants.h): the chess undo and flip rewards
// and the word game's reveal reward while their actions are on, and the rewards mapped to an
// automation, less those configured for L, S or T (whose claimants come first). Each new
// redemption is offered to the claimants in the router's order, with its texts under
// "[BackgroundPolling]"; none is settled on Twitch. Only rewards this program made can be listed:
// Twitch refuses the others (403), and their redemptions stay EventSub's. Fails with "No game or
// automation rewards".
QCoro::Task<core::Result<>> poll_reward_actions_internal(PollingRun& run);

}  // namespace redemptions
