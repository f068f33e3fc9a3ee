/*
 * Fills the Twitch chat record's route with six steps, each made from that chat record and one
 * other part of the application's state.
 */
#include "app/chat_route.h"

#include "app/state.h"

#include "features/chat_commands/chat_steps.h"
#include "features/chess/chat_step.h"
#include "features/twitch_chat/listener.h"
#include "features/watch_together/chat_step.h"
#include "features/wordle/chat_step.h"

namespace app {

void registerChatRoute(state::AppState& state) {
  auto& irc = state.twitch_chat;
  // Assigned whole, so a repeated call replaces the steps instead of adding them twice.
  irc.route = {chat_commands::custom_commands_step(state.chat_commands, irc),
               chat_commands::music_commands_step(state.music, irc),
               twitch_chat::polls_and_predictions_step(irc, state.twitch),
               wordle::word_game_step(state.wordle, irc),
               chess::chess_move_step(state.chess, irc),
               watch_together::watch_link_step(state.watch_together, irc)};
}

}  // namespace app
