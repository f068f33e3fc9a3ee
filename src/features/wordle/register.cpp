// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/twitch_chat/state.h"
#include "features/wordle/boards.h"
#include "features/wordle/chat_step.h"
#include "features/wordle/game.h"

namespace wordle {

void registerCommands(commands::Registry& r) {
  // Word Rush: the game, its settings and the winners' and losers' boards
  r.sync<&wordle::start_wordle_game>("start_wordle_game", {});
  r.sync<&wordle::submit_wordle_guess>("submit_wordle_guess", {"word", "userName"});
  r.sync<&wordle::reveal_wordle_letter>("reveal_wordle_letter", {"userName"});
  r.sync<&wordle::end_wordle_game>("end_wordle_game", {});
  r.sync<&wordle::get_wordle_state>("get_wordle_state", {});
  r.sync<&wordle::get_wordle_settings>("get_wordle_settings", {});
  r.sync<&wordle::save_wordle_settings>("save_wordle_settings", {"settings"});
  r.async<&wordle::get_leaderboard>("get_leaderboard", {});
  r.async<&wordle::get_loser_board>("get_loser_board", {});
  r.async<&wordle::start_wordle_game_with_announcement>("start_wordle_game_with_announcement", {});
}

}  // namespace wordle
