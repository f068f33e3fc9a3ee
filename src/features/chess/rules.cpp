// The move rules. Legality is decided one candidate at a time, with no move generator and no
// caches: a position is classified by looking for the first legal reply.
#include <cstdlib>

#include <fmt/format.h>

#include "features/chess/records.h"

namespace chess {
namespace {

using core::fail;

int fileDistance(Square a, Square b) { return std::abs(int(a.file) - int(b.file)); }
int rankDistance(Square a, Square b) { return std::abs(int(a.rank) - int(b.rank)); }
int direction(PieceColor color) { return color == PieceColor::White ? 1 : -1; }
std::uint8_t lastRank(PieceColor color) { return color == PieceColor::White ? 7 : 0; }
std::uint8_t pawnHomeRank(PieceColor color) { return color == PieceColor::White ? 1 : 6; }

// Gives the sign of the way from one coordinate to the other: step(6, 2) is -1, step(2, 6) is 1
// and equal values give 0. The path walkers add it to a coordinate until they reach the target.
int step(int from, int to) { return (to > from) - (to < from); }

// Each corner square takes one castling right with it, whatever moves from it or onto it.
void clearCornerRight(ChessState& state, Square square) {
  // A Square is written file first, so {0, 7} is a8, while the board array is indexed
  // [rank][file].
  if (square == Square{0, 0}) state.can_castle_white_queenside = false;
  if (square == Square{7, 0}) state.can_castle_white_kingside = false;
  if (square == Square{0, 7}) state.can_castle_black_queenside = false;
  if (square == Square{7, 7}) state.can_castle_black_kingside = false;
}

}  // namespace

// Castling rights, counters and the empty en passant target come from the member defaults; only
// the pieces and the status are set here.
ChessState ChessState::starting_position() {
  constexpr std::array<PieceType, 8> backRank = {PieceType::Rook,   PieceType::Knight, PieceType::Bishop,
                                                 PieceType::Queen,  PieceType::King,   PieceType::Bishop,
                                                 PieceType::Knight, PieceType::Rook};
  ChessState state;
  for (std::size_t file = 0; file < 8; ++file) {
    state.board[0][file] = Piece{backRank[file], PieceColor::White};
    state.board[1][file] = Piece{PieceType::Pawn, PieceColor::White};
    state.board[6][file] = Piece{PieceType::Pawn, PieceColor::Black};
    state.board[7][file] = Piece{backRank[file], PieceColor::Black};
  }
  state.status = InProgress{};
  return state;
}

// Walks the squares strictly between the two ends, so a piece standing on the target does not
// block and can be captured. From a1 to a4 it looks at a2 and a3; neighbouring squares have
// nothing between and count as clear.
bool ChessState::is_straight_clear(std::uint8_t from_file, std::uint8_t from_rank, std::uint8_t to_file,
                                   std::uint8_t to_rank) const {
  if (from_file > 7 || from_rank > 7 || to_file > 7 || to_rank > 7) return false;
  if (from_file == to_file) {
    const int delta = step(from_rank, to_rank);
    for (int rank = from_rank + delta; rank != to_rank; rank += delta)
      if (board[rank][from_file]) return false;
    return true;
  }
  const int delta = step(from_file, to_file);
  for (int file = from_file + delta; file != to_file; file += delta)
    if (board[from_rank][file]) return false;
  return true;
}

// Needs two on-board squares on one diagonal: the loop stops on the file alone, and on any other
// line the rank would not arrive together with it and could leave the board. From c1 to f4 it
// looks at d2 and e3. Both callers test the diagonal first.
bool ChessState::is_diagonal_clear(Square from, Square to) const {
  const int df = step(from.file, to.file);
  const int dr = step(from.rank, to.rank);
  for (int file = from.file + df, rank = from.rank + dr; file != to.file; file += df, rank += dr)
    if (board[rank][file]) return false;
  return true;
}

// Answers by shape and open path only. Whose turn it is, what stands on the target and whether the
// piece is pinned play no part, because a pinned piece still gives check.
bool ChessState::attacks(Square from, const Piece& piece, Square target) const {
  const int df = fileDistance(from, target);
  const int dr = rankDistance(from, target);
  const bool same = df == 0 && dr == 0;
  const bool diagonal = df != 0 && df == dr;
  const bool straight = !same && (df == 0 || dr == 0);
  switch (piece.piece_type) {
    case PieceType::King:
      return !same && df <= 1 && dr <= 1;
    case PieceType::Knight:
      return (df == 2 && dr == 1) || (df == 1 && dr == 2);
    case PieceType::Rook:
      return straight && is_straight_clear(from.file, from.rank, target.file, target.rank);
    case PieceType::Bishop:
      return diagonal && is_diagonal_clear(from, target);
    case PieceType::Queen:
      if (diagonal) return is_diagonal_clear(from, target);
      return straight && is_straight_clear(from.file, from.rank, target.file, target.rank);
    // A pawn attacks the two squares diagonally ahead even when they are empty, unlike its moves,
    // so castling_allowed sees an empty square it guards as attacked. The sum stays an int, so a
    // rank below zero cannot wrap round.
    case PieceType::Pawn:
      return df == 1 && int(from.rank) + direction(piece.color) == int(target.rank);
  }
  return false;
}

bool ChessState::is_square_attacked(Square square, PieceColor attacker) const {
  if (!on_board(square)) return false;
  for (std::uint8_t rank = 0; rank < 8; ++rank)
    for (std::uint8_t file = 0; file < 8; ++file) {
      const auto& piece = board[rank][file];
      if (piece && piece->color == attacker && attacks(Square{file, rank}, *piece, square)) return true;
    }
  return false;
}

// The first king of the colour found decides; a board without one is never in check.
bool ChessState::is_in_check(PieceColor color) const {
  for (std::uint8_t rank = 0; rank < 8; ++rank)
    for (std::uint8_t file = 0; file < 8; ++file) {
      const auto& piece = board[rank][file];
      if (piece && piece->piece_type == PieceType::King && piece->color == color)
        return is_square_attacked(Square{file, rank}, opposite(color));
    }
  return false;
}

// Takes a king move of two files along its rank, as shape_allows has established. It does not look
// for the rook or the king's home square: a remaining right stands for both, since
// apply_move_unchecked drops the rights when a king moves or a corner is left by its rook or
// entered.
core::Result<> ChessState::castling_allowed(PieceColor mover, const ChessMove& move) const {
  const bool kingside = move.to.file > move.from.file;
  const bool white = mover == PieceColor::White;
  const bool right = kingside ? (white ? can_castle_white_kingside : can_castle_black_kingside)
                              : (white ? can_castle_white_queenside : can_castle_black_queenside);
  if (!right) return fail("Castling not available");
  if (is_in_check(mover)) return fail("Cannot castle while in check");
  // Between king and rook, in rising file order; the b-file square must be empty but the king
  // never crosses it, so it may be attacked.
  const std::uint8_t rank = move.from.rank;
  // Kingside covers files 5 and 6 (f and g), queenside 1 to 3 (b to d). The king's landing square,
  // g or c, is among them.
  const std::uint8_t first = kingside ? 5 : 1;
  const std::uint8_t last = kingside ? 6 : 3;
  for (std::uint8_t file = first; file <= last; ++file) {
    const Square square{file, rank};
    if (at(square)) return fail("Cannot castle through pieces");
    if (file != 1 && is_square_attacked(square, opposite(mover))) return fail("Cannot castle through check");
  }
  return {};
}

core::Result<> ChessState::pawn_shape_allows(const Piece& pawn, const ChessMove& move) const {
  // Counts ranks from the pawn's own point of view, so one set of tests serves both colours: Black
  // going from rank 6 to rank 4 gives (4 - 6) * -1 = 2. A backward move comes out negative and is
  // refused.
  const int forward = (int(move.to.rank) - int(move.from.rank)) * direction(pawn.color);
  if (move.from.file == move.to.file) {
    if (forward == 1) {
      if (at(move.to)) return fail("Cannot move pawn forward onto occupied square");
      return {};
    }
    if (forward == 2 && move.from.rank == pawnHomeRank(pawn.color)) {
      const Square passed{move.from.file, std::uint8_t(move.from.rank + direction(pawn.color))};
      if (at(move.to) || at(passed)) return fail("Path is blocked");
      return {};
    }
    return fail("Invalid pawn move");
  }
  if (fileDistance(move.from, move.to) == 1 && forward == 1) {
    // An empty en passant target equals no square, so it never opens an empty diagonal. An
    // occupied target holds an enemy piece, as is_valid_move has already refused the mover's own.
    if (at(move.to) || en_passant_target == move.to) return {};
    return fail("Pawn can only move diagonally when capturing");
  }
  return fail("Invalid pawn move");
}

core::Result<> ChessState::shape_allows(const Piece& piece, const ChessMove& move) const {
  const int df = fileDistance(move.from, move.to);
  const int dr = rankDistance(move.from, move.to);
  const bool sameRank = dr == 0;
  const bool sameFile = df == 0;
  const bool diagonal = df != 0 && df == dr;
  // Call only once the shape is known to be a line or a diagonal; the two walkers rely on that.
  const auto path = [&]() -> core::Result<> {
    const bool clear = diagonal ? is_diagonal_clear(move.from, move.to)
                                : is_straight_clear(move.from.file, move.from.rank, move.to.file, move.to.rank);
    if (!clear) return fail("Path is blocked");
    return {};
  };
  switch (piece.piece_type) {
    case PieceType::King:
      // Has to come before the one-square test, which would refuse a two-file king move.
      if (sameRank && df == 2) return castling_allowed(piece.color, move);
      if (df <= 1 && dr <= 1) return {};
      return fail("King can only move one square");
    case PieceType::Queen:
      if (!sameRank && !sameFile && !diagonal) return fail("Invalid queen move");
      return path();
    case PieceType::Rook:
      if (!sameRank && !sameFile) return fail("Rook must move in a straight line");
      return path();
    case PieceType::Bishop:
      if (!diagonal) return fail("Bishop must move diagonally");
      return path();
    case PieceType::Knight:
      if ((df == 2 && dr == 1) || (df == 1 && dr == 2)) return {};
      return fail("Invalid knight move");
    case PieceType::Pawn:
      return pawn_shape_allows(piece, move);
  }
  return fail("Invalid pawn move");
}

core::Result<> ChessState::is_valid_move(const ChessMove& move) const {
  // The move readers only produce squares on the board; anything else is refused before the
  // board is looked at.
  if (!on_board(move.from) || !on_board(move.to)) return fail("Square is off the board");
  const auto& piece = at(move.from);
  if (!piece) return fail("No piece at starting square");
  if (piece->color != current_turn)
    return fail(fmt::format("It's {}'s turn", current_turn == PieceColor::White ? "white" : "black"));
  // This also refuses a move from a square to itself, because the target is then the moving piece.
  if (const auto& target = at(move.to); target && target->color == piece->color)
    return fail("Cannot capture your own piece");
  if (auto shape = shape_allows(*piece, move); !shape) return shape;

  // King safety depends on the board after the move, so the move is tried on a copy. That covers
  // pinned pieces, a king stepping into attack, and en passant, which can open a rank by removing
  // two pawns at once.
  ChessState after = *this;
  after.apply_move_unchecked(move);
  if (after.is_in_check(piece->color)) return fail("Move would leave your king in check");
  return {};
}

void ChessState::apply_move_unchecked(const ChessMove& move) {
  if (!on_board(move.from) || !on_board(move.to) || !at(move.from)) return;
  // Copied because the starting square is emptied before the piece is put down.
  Piece piece = *at(move.from);

  // A king move of two files is castling, so the corner piece goes along: file 7 to 5 kingside, 0
  // to 3 queenside.
  if (piece.piece_type == PieceType::King && fileDistance(move.from, move.to) == 2) {
    const bool kingside = move.to.file > move.from.file;
    auto& corner = board[move.from.rank][kingside ? 7 : 0];
    if (corner) {
      board[move.from.rank][kingside ? 5 : 3] = corner;
      corner.reset();
    }
  }

  // Must run before the target is reset below. A white pawn taking on d6 (rank 5) removes the pawn
  // on d5 (rank 4).
  if (piece.piece_type == PieceType::Pawn && en_passant_target == move.to) {
    // The pawn that stepped past the target stands one rank behind it, seen from the mover.
    const int rank = int(move.to.rank) - direction(piece.color);
    if (rank >= 0 && rank < 8) board[rank][move.to.file].reset();
  }

  // Cleared on each move, so en passant is open only to the very next one. A double step from rank
  // 1 to 3 sets the square passed over, rank (1 + 3) / 2 = 2.
  en_passant_target.reset();
  if (piece.piece_type == PieceType::Pawn && rankDistance(move.from, move.to) == 2)
    en_passant_target = Square{move.from.file, std::uint8_t((move.from.rank + move.to.rank) / 2)};

  at(move.from).reset();
  // Without a promotion piece the pawn stays a pawn here; make_move fills in the queen beforehand.
  if (piece.piece_type == PieceType::Pawn && move.to.rank == lastRank(piece.color) && move.promotion)
    piece.piece_type = *move.promotion;
  at(move.to) = piece;

  if (piece.piece_type == PieceType::King) {
    if (piece.color == PieceColor::White) can_castle_white_kingside = can_castle_white_queenside = false;
    else can_castle_black_kingside = can_castle_black_queenside = false;
  }
  if (piece.piece_type == PieceType::Rook) clearCornerRight(*this, move.from);
  // A capture on a corner ends that right even if the rook there never moved; otherwise castling
  // would still be allowed with the rook gone.
  clearCornerRight(*this, move.to);
}

// Judges the side in current_turn, so the turn must have passed already. Candidates carry no
// promotion, which does not affect whether the mover's own king is left in check.
bool ChessState::has_legal_move() const {
  for (std::uint8_t rank = 0; rank < 8; ++rank)
    for (std::uint8_t file = 0; file < 8; ++file) {
      const auto& piece = board[rank][file];
      if (!piece || piece->color != current_turn) continue;
      for (std::uint8_t toRank = 0; toRank < 8; ++toRank)
        for (std::uint8_t toFile = 0; toFile < 8; ++toFile)
          if (is_valid_move(ChessMove{Square{file, rank}, Square{toFile, toRank}, std::nullopt, ""})) return true;
    }
  return false;
}

void ChessState::replay_move(ChessMove move) {
  apply_move_unchecked(move);
  move_history.push_back(std::move(move));
  // Tested before the turn flips: the number rises once Black has moved.
  if (current_turn == PieceColor::Black) ++full_move_number;
  current_turn = opposite(current_turn);
}

// Does not consult status; whether a game is running is for the caller to settle.
core::Result<> ChessState::make_move(ChessMove move) {
  if (auto valid = is_valid_move(move); !valid) return valid;
  const Piece piece = *at(move.from);
  // Filled in before the move is recorded, so a replay from the history promotes to the same
  // piece.
  if (piece.piece_type == PieceType::Pawn && move.to.rank == lastRank(piece.color) && !move.promotion)
    move.promotion = PieceType::Queen;

  // Saved because replay_move passes the turn; from there on current_turn is the side that must
  // answer.
  const PieceColor mover = current_turn;
  replay_move(std::move(move));

  const bool inCheck = is_in_check(current_turn);
  if (has_legal_move()) {
    if (inCheck) status = Check{current_turn};
    else status = InProgress{};
  } else if (inCheck) {
    // The name is read from the history because the move itself has been moved into it.
    status = Checkmate{mover, move_history.back().user_name};
  } else {
    status = Stalemate{};
  }
  return {};
}

}  // namespace chess
