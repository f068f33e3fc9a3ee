#pragma once
// This module's steps of the chat command listener's route (twitch_chat/listener.h): every custom
// command that answers a line (the line always goes on), then the music command words, which end
// the line with one reply.
#include "features/twitch_chat/state.h"

namespace music {
struct SharedState;
}

namespace chat_commands {

struct SharedState;

twitch_chat::ChatStep custom_commands_step(SharedState& commands, twitch_chat::SharedState& irc);
twitch_chat::ChatStep music_commands_step(music::SharedState& music, twitch_chat::SharedState& irc);

}  // namespace chat_commands
