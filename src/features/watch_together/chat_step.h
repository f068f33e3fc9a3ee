#pragma once
// This module's step of the chat command listener's route (twitch_chat/listener.h), its last:
// "{trigger} {link}" submits a video to the queue, with one reply. Its settings are read as a
// listener starts, off the event loop, so that lines read them without a wait.
#include "features/twitch_chat/state.h"

namespace watch_together {

struct State;

twitch_chat::ChatStep watch_link_step(State& watch, twitch_chat::SharedState& irc);

}  // namespace watch_together
