#pragma once
// The chess game that chat plays against the streamer: the position record with its rules, the
// settings record, and the two files that keep them across restarts ("chess_game_state.json" and
// "chess_settings.json" in the home data folder).
//
// The rules are plain computation on one ChessState; they keep no state and take no lock. The
// file functions take no lock either: their callers hold the record's lock where they need one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace chess {

enum class PieceType : std::uint8_t { King, Queen, Rook, Bishop, Knight, Pawn };
enum class PieceColor : std::uint8_t { White, Black };

constexpr PieceColor opposite(PieceColor color) {
  return color == PieceColor::White ? PieceColor::Black : PieceColor::White;
}

struct Piece {
  PieceType piece_type = PieceType::Pawn;
  PieceColor color = PieceColor::White;
  bool operator==(const Piece&) const = default;
};

// Files and ranks 0 to 7: file 0 is the a-file, rank 0 White's back rank.
struct Square {
  std::uint8_t file = 0;
  std::uint8_t rank = 0;
  bool operator==(const Square&) const = default;

  // "e4" in either case; anything but a file letter and a rank digit gives nothing.
  static std::optional<Square> from_algebraic(std::string_view text);
};
constexpr bool on_board(Square square) { return square.file < 8 && square.rank < 8; }

struct ChessMove {
  Square from;
  Square to;
  std::optional<PieceType> promotion;
  std::string user_name;  // who made or asked for the move
  bool operator==(const ChessMove&) const = default;

  // Coordinate form, "e2e4" or "e7e8q"; a promotion to a king or a pawn writes no letter.
  std::string to_notation() const;
};

// The game status; Check carries the side to move, which is in check and can still answer.
struct NotStarted {
  bool operator==(const NotStarted&) const = default;
};
struct InProgress {
  bool operator==(const InProgress&) const = default;
};
struct Check {
  PieceColor color = PieceColor::White;
  bool operator==(const Check&) const = default;
};
struct Checkmate {
  PieceColor winner = PieceColor::White;
  std::string winning_user;
  bool operator==(const Checkmate&) const = default;
};
struct Stalemate {
  bool operator==(const Stalemate&) const = default;
};
// Held and shown, never produced: there are no draw rules.
struct Draw {
  bool operator==(const Draw&) const = default;
};
using ChessGameStatus = std::variant<NotStarted, InProgress, Check, Checkmate, Stalemate, Draw>;

// A game that moves can be played in: in progress, or in check.
inline bool is_running(const ChessGameStatus& status) {
  return std::holds_alternative<InProgress>(status) || std::holds_alternative<Check>(status);
}

using Board = std::array<std::array<std::optional<Piece>, 8>, 8>;  // [rank][file]

// A default-constructed record is the empty state: no pieces, no game.
struct ChessState {
  Board board{};
  PieceColor current_turn = PieceColor::White;
  ChessGameStatus status = NotStarted{};
  std::vector<ChessMove> move_history;
  std::uint32_t game_number = 0;
  bool can_castle_white_kingside = true;
  bool can_castle_white_queenside = true;
  bool can_castle_black_kingside = true;
  bool can_castle_black_queenside = true;
  std::optional<Square> en_passant_target;
  std::uint32_t half_move_clock = 0;  // kept and stored; no move changes it
  std::uint32_t full_move_number = 1;

  bool operator==(const ChessState&) const = default;

  // The standard starting position, White to move, status InProgress, game number 0.
  static ChessState starting_position();

  // Whether the side to move may make `move` now; the refusal is a sentence for the player.
  core::Result<> is_valid_move(const ChessMove& move) const;
  // Validates, plays and records the move, passes the turn and classifies the new position.
  // On a refusal the record is unchanged.
  core::Result<> make_move(ChessMove move);
  // Carries the move out on the board, castling rights and en passant target, without any check;
  // turn, status, history and counters stay. Does nothing when `from` is empty or off the board.
  void apply_move_unchecked(const ChessMove& move);
  // Plays a move as make_move does once it has validated it (board, history, turn, move number),
  // without any check and without classifying the new position: the undo replays with it.
  void replay_move(ChessMove move);
  bool is_in_check(PieceColor color) const;
  bool is_square_attacked(Square square, PieceColor attacker) const;
  // For two different squares on one file or one rank: whether every square between is empty.
  bool is_straight_clear(std::uint8_t from_file, std::uint8_t from_rank, std::uint8_t to_file,
                         std::uint8_t to_rank) const;

  // The saved game when the file holds a running one that its own history leads to; otherwise
  // the empty state. A damaged file is set aside before anything replaces or removes it.
  static ChessState load();
  core::Result<> save() const;
  // save() in two steps: the file's text, made where the record is at hand, then the write.
  std::string file_text() const;
  static core::Result<> save_text(std::string_view text);
  static core::Result<> clear_saved();

 private:
  const std::optional<Piece>& at(Square square) const { return board[square.rank][square.file]; }
  std::optional<Piece>& at(Square square) { return board[square.rank][square.file]; }
  core::Result<> shape_allows(const Piece& piece, const ChessMove& move) const;
  core::Result<> pawn_shape_allows(const Piece& pawn, const ChessMove& move) const;
  core::Result<> castling_allowed(PieceColor mover, const ChessMove& move) const;
  bool is_diagonal_clear(Square from, Square to) const;
  bool attacks(Square from, const Piece& piece, Square target) const;
  bool has_legal_move() const;
};

// The diagnostic texts printed in console lines: "White", "Check { color: White }",
// "Checkmate { winner: Black, winning_user: \"ann\" }".
std::string debug_text(PieceColor color);
std::string debug_text(const ChessGameStatus& status);

struct ChessSettings {
  std::string trigger_command = "!move";
  bool enabled = true;
  std::string board_light_color = "#f0d9b5";
  std::string board_dark_color = "#b58863";
  std::string highlight_color = "#aaa23a";
  std::string streamer_color = "white";  // "white", "black" or "random"
  bool flip_overlay = false;
  // Stored, shown and edited; nothing acts on them.
  std::string chat_mode = "first";
  std::uint32_t voting_duration_seconds = 30;
  std::uint32_t user_cooldown_seconds = 0;
  bool sub_only = false;
  bool follower_only = false;
  std::uint32_t follower_min_minutes = 0;
  bool allow_vips_bypass = true;
  // The channel-point actions; files from before them lack these keys.
  bool undo_move_enabled = false;
  std::optional<std::string> undo_move_reward_id;
  bool flip_board_enabled = false;
  std::optional<std::string> flip_board_reward_id;

  bool operator==(const ChessSettings&) const = default;

  // The saved settings, or the defaults when the file is missing or rejected. Never fails.
  static ChessSettings load();
  core::Result<> save() const;
};

}  // namespace chess

// ---- JSON forms: objects in declared order; readers also take each record as an array of its
// values in declared order, which nothing writes ----------------------------------------------

template <>
struct core::json::Codec<chess::PieceType> {
  static std::string expected() { return "enum PieceType"; }
  static core::Result<chess::PieceType> read(const Json& v);
  static Json write(chess::PieceType v);
};

template <>
struct core::json::Codec<chess::PieceColor> {
  static std::string expected() { return "enum PieceColor"; }
  static core::Result<chess::PieceColor> read(const Json& v);
  static Json write(chess::PieceColor v);
};

// "NotStarted", "InProgress", "Stalemate", "Draw"; {"Check": {...}}; {"Checkmate": {...}}.
template <>
struct core::json::Codec<chess::ChessGameStatus> {
  static std::string expected() { return "enum ChessGameStatus"; }
  static core::Result<chess::ChessGameStatus> read(const Json& v);
  static Json write(const chess::ChessGameStatus& v);
};

template <>
struct core::json::Record<chess::Piece> {
  using T = chess::Piece;
  static constexpr std::string_view name = "Piece";
  static constexpr auto fields = std::make_tuple(field("piece_type", &T::piece_type), field("color", &T::color));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<chess::Square> {
  using T = chess::Square;
  static constexpr std::string_view name = "Square";
  static constexpr auto fields = std::make_tuple(field("file", &T::file), field("rank", &T::rank));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<chess::ChessMove> {
  using T = chess::ChessMove;
  static constexpr std::string_view name = "ChessMove";
  static constexpr auto fields = std::make_tuple(field("from", &T::from), field("to", &T::to),
                                                 field("promotion", &T::promotion), field("user_name", &T::user_name));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<chess::Check> {
  using T = chess::Check;
  static constexpr std::string_view name = "Check";
  static constexpr auto fields = std::make_tuple(field("color", &T::color));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<chess::Checkmate> {
  using T = chess::Checkmate;
  static constexpr std::string_view name = "Checkmate";
  static constexpr auto fields = std::make_tuple(field("winner", &T::winner), field("winning_user", &T::winning_user));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<chess::ChessState> {
  using T = chess::ChessState;
  static constexpr std::string_view name = "ChessState";
  static constexpr auto fields =
      std::make_tuple(field("board", &T::board), field("current_turn", &T::current_turn), field("status", &T::status),
                      field("move_history", &T::move_history), field("game_number", &T::game_number),
                      field("can_castle_white_kingside", &T::can_castle_white_kingside),
                      field("can_castle_white_queenside", &T::can_castle_white_queenside),
                      field("can_castle_black_kingside", &T::can_castle_black_kingside),
                      field("can_castle_black_queenside", &T::can_castle_black_queenside),
                      field("en_passant_target", &T::en_passant_target), field("half_move_clock", &T::half_move_clock),
                      field("full_move_number", &T::full_move_number));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<chess::ChessSettings> {
  using T = chess::ChessSettings;
  static constexpr std::string_view name = "ChessSettings";
  static constexpr auto fields = std::make_tuple(
      field("trigger_command", &T::trigger_command), field("enabled", &T::enabled),
      field("board_light_color", &T::board_light_color), field("board_dark_color", &T::board_dark_color),
      field("highlight_color", &T::highlight_color), field("streamer_color", &T::streamer_color),
      field("flip_overlay", &T::flip_overlay), field("chat_mode", &T::chat_mode),
      field("voting_duration_seconds", &T::voting_duration_seconds),
      field("user_cooldown_seconds", &T::user_cooldown_seconds), field("sub_only", &T::sub_only),
      field("follower_only", &T::follower_only), field("follower_min_minutes", &T::follower_min_minutes),
      field("allow_vips_bypass", &T::allow_vips_bypass), withDefault("undo_move_enabled", &T::undo_move_enabled),
      field("undo_move_reward_id", &T::undo_move_reward_id), withDefault("flip_board_enabled", &T::flip_board_enabled),
      field("flip_board_reward_id", &T::flip_board_reward_id));
  static constexpr ReadPolicy policy = kPageForm;
};
