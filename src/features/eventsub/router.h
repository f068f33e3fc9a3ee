#pragma once
// What EventSub notifications make the system do. A channel-point redemption is offered, in a
// fixed order, to the features that claim rewards: the redemptions module (text-to-speech, light
// scenes and OBS scene switches, which take the same road as the redemptions the polling finds:
// the approval list, the queue, the master scenes and the light stack, and are settled on Twitch
// there), then the chess rewards, the word-game reward and mapped automations (claimants.h, which
// the polling loop offers its redemptions to as well); the first that claims it acts, and only a
// redemption nobody claimed fires the event hooks. An incoming raid goes into the raid history and
// fires the event hooks. Each of those is its feature's own, put in the EventSub record by the
// application in that order.
//
// A redemption is noted in the record of acted-on redemptions that the polling road reads too,
// and one already noted there is left alone: the two roads never both act on it.
#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <string>

#include "features/eventsub/claimants.h"
#include "peers/twitch/eventsub/records.h"
#include "features/eventsub/redemption_road.h"
#include "features/eventsub/state.h"
#include "core/result.h"

namespace eventsub {

// The records the session and its router work on; all outlive the session's tasks but the
// EventSub record itself, whose `lifetime` the tasks watch. The features the router offers
// redemptions and raids to are those the application put in the EventSub record.
struct Context {
  State& eventsub;
  RedemptionRoad& redemptions;
};

// Starts the session (see peers/twitch/eventsub/connection.h) with this router as the handler of its
// frames, on the records of `context`; its Helix requests pass `limiter`.
QCoro::Task<core::Result<>> start_eventsub_connection(Context context, std::string access_token,
                                                      std::string broadcaster_user_id, std::string client_id,
                                                      std::shared_ptr<twitch::HelixLimiter> limiter);

// One text frame. The error texts: "Failed to parse message: {}", "No event in payload", "Failed
// to parse redemption: {}", "No event in raid payload", "Failed to parse raid event: {}", "No Hue
// scene specified", "No target scene specified" and the errors of the light and OBS switches.
QCoro::Task<core::Result<>> handle_eventsub_message(Context context, std::string text);
// The same for a frame already decoded (or the reason it could not be).
QCoro::Task<core::Result<>> handle_eventsub_frame(Context context, core::Result<Frame> frame);

QCoro::Task<core::Result<>> handle_redemption_event(Context context, RedemptionEvent event);
QCoro::Task<core::Result<>> handle_raid_event(Context context, RaidEvent event);

}  // namespace eventsub
