#pragma once
// This module's step of the chat command listener's route (twitch_chat/listener.h): a line that
// starts with the chess trigger is a move for chat's side (or a usage hint, or a refusal), and
// always ends there.
#include "features/twitch_chat/state.h"

namespace chess {

struct SharedState;

twitch_chat::ChatStep chess_move_step(SharedState& chess, twitch_chat::SharedState& irc);

}  // namespace chess
