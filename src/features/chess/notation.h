#pragma once
// Typed moves: the two readers that turn a player's text into a move, tried in this order, and
// the help sentence for text that neither can read.
#include <optional>
#include <string>
#include <string_view>

#include "features/chess/records.h"

namespace chess {

// Coordinate notation, "e2e4" or "e7e8q": any case, spaces and dashes ignored.
std::optional<ChessMove> parse_move(std::string_view text, std::string_view user_name);

// Standard notation read against the position: "e4", "Nf3", "Nbd2", "exd5", "e8=Q", "O-O". A move
// that no piece of the side to move can make, or that more than one can, gives nothing.
std::optional<ChessMove> parse_algebraic_notation(std::string_view text, std::string_view user_name,
                                                  const ChessState& state);

// What to tell a player whose text neither reader could read, chosen by what the text looks like.
std::string unreadable_move_help(std::string_view text);

}  // namespace chess
