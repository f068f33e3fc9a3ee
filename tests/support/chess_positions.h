#pragma once
// Chess test helpers: squares and moves by name, positions from FEN text, and moves played in turn.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "features/chess/records.h"

namespace chess {
// Failures show the record as its JSON text.
inline void PrintTo(const ChessState& state, std::ostream* out) { *out << core::json::dump(core::json::write(state)); }
}  // namespace chess

namespace chess_support {

using chess::ChessMove;
using chess::ChessState;
using chess::Piece;
using chess::PieceColor;
using chess::PieceType;
using chess::Square;

inline constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

inline Square sq(std::string_view name) { return Square{std::uint8_t(name[0] - 'a'), std::uint8_t(name[1] - '1')}; }

// "e2e4", or "a7a8n" with a promotion letter.
inline ChessMove mv(std::string_view uci, std::string user = "") {
  ChessMove move{sq(uci.substr(0, 2)), sq(uci.substr(2, 2)), std::nullopt, std::move(user)};
  if (uci.size() == 5) {
    switch (uci[4]) {
      case 'q':
        move.promotion = PieceType::Queen;
        break;
      case 'r':
        move.promotion = PieceType::Rook;
        break;
      case 'b':
        move.promotion = PieceType::Bishop;
        break;
      case 'n':
        move.promotion = PieceType::Knight;
        break;
    }
  }
  return move;
}

// Placement, side to move, castling rights and en passant square of a FEN text; the clocks, when
// given, are ignored. The game counts as running.
inline ChessState fromFen(std::string_view fen) {
  std::istringstream in{std::string(fen)};
  std::string placement, side, castling, passant;
  in >> placement >> side >> castling >> passant;
  ChessState state;
  int rank = 7, file = 0;
  for (char c : placement) {
    if (c == '/') {
      --rank;
      file = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      file += c - '0';
    } else {
      const PieceColor color = std::isupper(static_cast<unsigned char>(c)) ? PieceColor::White : PieceColor::Black;
      PieceType type{};
      switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'k':
          type = PieceType::King;
          break;
        case 'q':
          type = PieceType::Queen;
          break;
        case 'r':
          type = PieceType::Rook;
          break;
        case 'b':
          type = PieceType::Bishop;
          break;
        case 'n':
          type = PieceType::Knight;
          break;
        default:
          type = PieceType::Pawn;
          break;
      }
      state.board[rank][file++] = Piece{type, color};
    }
  }
  state.current_turn = side == "b" ? PieceColor::Black : PieceColor::White;
  state.can_castle_white_kingside = castling.find('K') != std::string::npos;
  state.can_castle_white_queenside = castling.find('Q') != std::string::npos;
  state.can_castle_black_kingside = castling.find('k') != std::string::npos;
  state.can_castle_black_queenside = castling.find('q') != std::string::npos;
  if (passant.size() == 2) state.en_passant_target = sq(passant);
  state.status = chess::InProgress{};
  return state;
}

// Plays the space-separated moves, failing the test on a refusal.
inline void play(ChessState& state, std::string_view moves, const std::string& user = "ann") {
  std::istringstream in{std::string(moves)};
  for (std::string uci; in >> uci;) {
    auto played = state.make_move(mv(uci, user));
    ASSERT_TRUE(played) << uci << ": " << played.error().text;
  }
}

inline std::optional<Piece> at(const ChessState& state, std::string_view square) {
  auto s = sq(square);
  return state.board[s.rank][s.file];
}

}  // namespace chess_support
