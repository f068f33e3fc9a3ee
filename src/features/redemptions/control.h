#pragma once
// Starting and watching the two roads by which redemptions arrive: the EventSub session and the
// background polling loop, which asks Helix every 3 seconds. The page's root keeps both alive for
// the signed-in broadcaster; nothing stops EventSub, a sign-out stops the polling.
#include <QCoro/QCoroTask>
#include <cstdint>

#include "features/eventsub/claimants.h"
#include "features/eventsub/state.h"
#include "features/redemptions/state.h"
#include "peers/twitch/state.h"
#include "core/lifetime.h"
#include "core/result.h"

namespace redemptions {

inline constexpr std::chrono::seconds kPollingPause{3};
// While EventSub is connected it delivers the redemptions, and a cycle is only a safety sweep for
// what it may have missed: cycles then begin at least this far apart.
inline constexpr std::chrono::seconds kSafetySweep{30};

// Starts a connection attempt with the session's token and user id and answers true at once;
// the attempt's outcome is only logged. "Not authenticated", "No user ID".
QCoro::Task<core::Result<bool>> start_eventsub(twitch::SharedState& session, eventsub::State& eventsub,
                                               RedemptionsState& redemptions);
QCoro::Task<bool> is_eventsub_connected(eventsub::State& eventsub);

// Stores the session's token and user id and starts the loop, unless it runs. "Not
// authenticated", "No user ID".
QCoro::Task<core::Result<>> start_background_redemption_polling(twitch::SharedState& session, RedemptionsState& state,
                                                                eventsub::State& eventsub);
// The loop ends at the top of its next round.
QCoro::Task<> stop_background_redemption_polling(RedemptionsState& state);
bool is_background_polling_active(RedemptionsState& state);

// The loop itself, one round every 3 seconds on core::clock() while it is the current one (every
// kSafetySweep while EventSub is connected). Its requests are Caller::Polling ones: with many
// rewards a round stretches until it keeps to half of Twitch's budget. The redemptions of the
// chess, word-game and automation rewards it finds go to `claimants`. `run_of` keeps the record
// through the run's lifetime (`pollingRun`, renewed by each start), so a newer start ends it too.
QCoro::Task<> background_polling_loop(core::Kept<RedemptionsState> run_of, core::Kept<eventsub::State> eventsub,
                                      eventsub::Claimants claimants);

}  // namespace redemptions
