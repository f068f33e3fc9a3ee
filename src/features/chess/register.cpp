// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/chess/game.h"

namespace chess {

void registerCommands(commands::Registry& r) {
  // Chess played by chat: the game, its settings, typed moves and the channel-point undo and flip
  r.sync<&chess::start_chess_game>("start_chess_game", {});
  r.sync<&chess::end_chess_game>("end_chess_game", {});
  r.sync<&chess::get_chess_state>("get_chess_state", {});
  r.sync<&chess::get_chess_settings>("get_chess_settings", {});
  r.async<&chess::save_chess_settings>("save_chess_settings", {"settings"});
  r.sync<&chess::undo_chess_move>("undo_chess_move", {"userName"});
  r.async<&chess::flip_chess_board>("flip_chess_board", {"userName"});
  r.sync<&chess::submit_chess_move>("submit_chess_move", {"moveNotation", "userName"});
}

}  // namespace chess
