#pragma once
// The game service: the commands of the page, the move command shared with the chat listener,
// and the two channel-point actions with the redemption router's claim. Every reader gets a copy
// of the record. The game file is stored in the background after every change, in call order; a
// failed store is only logged, since the game in memory has already changed.
#include <QCoro/QCoroTask>

#include <string>
#include <string_view>
#include <vector>

#include "features/chess/records.h"
#include "features/chess/state.h"
#include "core/result.h"

namespace chess {

// Commands of the page.
ChessState start_chess_game(SharedState& chess);  // a running game is simply replaced
ChessState end_chess_game(SharedState& chess);    // keeps the board; removes the saved game
ChessState get_chess_state(SharedState& chess);
ChessSettings get_chess_settings(SharedState& chess);
// Writes the file, then replaces the live settings; a failed write leaves them as they were.
QCoro::Task<core::Result<>> save_chess_settings(ChessSettings settings, SharedState& chess);

// Plays a typed move (coordinates first, then standard notation) for the player. Called by the
// page and by the chat listener.
core::Result<ChessState> submit_chess_move(std::string move_notation, std::string user_name, SharedState& chess);

// The channel-point actions, also registered as commands. The undo takes back the last move by
// replaying the rest from the starting position; the flip swaps the streamer's colour and keeps
// it even when the settings file cannot be written.
core::Result<ChessState> undo_chess_move(std::string user_name, SharedState& chess);
QCoro::Task<core::Result<ChessSettings>> flip_chess_board(std::string user_name, SharedState& chess);

// For the chat listener: whether a game is running (in progress or in check).
bool is_game_active(SharedState& chess);

// The redemption roads' chess step: runs the undo, or else the flip, whose reward the redeemed
// one is and whose action is switched on. What it does is logged under the road's `tag`; a failed
// action is only logged. Returns whether the redemption was claimed.
QCoro::Task<bool> claim_redemption(std::string reward_id, std::string user_name, SharedState& chess,
                                   std::string_view tag = "[EventSub]");
// The rewards that step claims now, in its order: the undo's, then the flip's, each while its
// action is switched on.
std::vector<std::string> redemption_reward_ids(SharedState& chess);

// Completes once every store and removal of the game file asked for so far has landed.
QCoro::Task<> game_file_settled(SharedState& chess);

}  // namespace chess
