#pragma once
// What EventSub notifications make the system do. A channel-point redemption is offered, in a
// fixed order, to the features that claim rewards: light scenes, OBS scene switches, the chess
// rewards and the word-game reward; the first that claims it acts, and only a redemption nobody
// claimed fires the event hooks. An incoming raid goes into the raid history and fires the event
// hooks. The reward configurations are read afresh for every redemption, so a change the page
// saved counts from the next one. Nothing here marks a redemption fulfilled.
//
// A redemption handled here is noted in the record of acted-on redemptions that the polling road
// reads too, and one already noted there is left alone: the two roads never both act on it.
#include <QCoro/QCoroTask>
#include <cstdint>
#include <string>

#include "commands/chess/state.h"
#include "commands/eventsub/records.h"
#include "commands/eventsub/state.h"
#include "commands/redemptions/records.h"
#include "commands/redemptions/state.h"
#include "commands/wordle/state.h"
#include "core/result.h"

namespace eventsub {

// The records the session and its router work on; all outlive the session's tasks but the
// EventSub record itself, whose `life` the tasks watch.
struct Context {
  State& eventsub;
  twitch::RedemptionsState& redemptions;
  chess::SharedState& chess;
  wordle::SharedState& wordle;
};

// One text frame. The error texts: "Failed to parse message: {}", "No event in payload", "Failed
// to parse redemption: {}", "No event in raid payload", "Failed to parse raid event: {}", "No Hue
// scene specified", "No target scene specified" and the errors of the light and OBS switches.
QCoro::Task<core::Result<>> handle_eventsub_message(Context context, std::string text);
// The same for a frame already decoded (or the reason it could not be).
QCoro::Task<core::Result<>> handle_eventsub_frame(Context context, core::Result<Frame> frame);

QCoro::Task<core::Result<>> handle_redemption_event(Context context, RedemptionEvent event);
QCoro::Task<core::Result<>> handle_raid_event(RaidEvent event);

QCoro::Task<core::Result<>> process_smart_home_from_eventsub(twitch::SmartHomeConfig config, RedemptionEvent event);
QCoro::Task<core::Result<>> process_scene_switch_from_eventsub(twitch::SceneSwitchConfig config, RedemptionEvent event);

}  // namespace eventsub
