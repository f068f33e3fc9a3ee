/*
 * These tests build chess states from FEN text, play coordinate moves on them, and compare the
 * results with literal boards, error sentences, JSON text and file bytes. The rules tests work
 * purely in memory and lean on equality of whole states, so an unwanted change in a compared field
 * shows up. The records tests check the texts that states, moves and statuses are written as and
 * read from. The file tests first set up a temporary home folder, place or save a file under it,
 * load it, then save or clear and look for copies set aside from damaged input.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "features/chess/records.h"
#include "support/chess_positions.h"
#include "support/support.h"

namespace {

using testing_support::put;
using testing_support::setAsideCopies;
using testing_support::slurp;

namespace fs = std::filesystem;
using chess::ChessMove;
using chess::ChessState;
using chess::Piece;
using chess::PieceColor;
using chess::PieceType;
using chess::Square;
using core::json::Json;
using chess_support::at;
using chess_support::fromFen;
using chess_support::kStart;
using chess_support::mv;
using chess_support::play;
using chess_support::sq;

// Counts move sequences by the engine's own rules: every from-to pair put to is_valid_move, a move
// to the last rank once per promotion piece.
std::uint64_t perft(const ChessState& state, int depth) {
  // The depth must be at least 1: the recursion ends only at exactly 1, so starting from 0 would
  // step past the end condition.
  std::uint64_t count = 0;
  for (std::uint8_t fromRank = 0; fromRank < 8; ++fromRank)
    for (std::uint8_t fromFile = 0; fromFile < 8; ++fromFile) {
      const auto& piece = state.board[fromRank][fromFile];
      // Empty squares and the other side's pieces are dropped before the 64 target squares are
      // tried.
      if (!piece || piece->color != state.current_turn) continue;
      for (std::uint8_t toRank = 0; toRank < 8; ++toRank)
        for (std::uint8_t toFile = 0; toFile < 8; ++toFile) {
          ChessMove move{Square{fromFile, fromRank}, Square{toFile, toRank}, std::nullopt, ""};
          if (!state.is_valid_move(move)) continue;
          // Both end ranks are accepted without looking at the colour, because a pawn never moves
          // backwards and so can only arrive on its own last rank.
          const bool promotes = piece->piece_type == PieceType::Pawn && (toRank == 0 || toRank == 7);
          // The last half-move is counted without being played, so it rests on is_valid_move
          // alone. A pawn reaching the last rank adds 4 here, matching the four choices that
          // deeper levels play one by one.
          if (depth == 1) {
            count += promotes ? 4 : 1;
            continue;
          }
          std::vector<std::optional<PieceType>> choices = {std::nullopt};
          if (promotes) choices = {PieceType::Queen, PieceType::Rook, PieceType::Bishop, PieceType::Knight};
          for (auto choice : choices) {
            // Each choice is played on a fresh copy, since make_move changes the state and the
            // remaining moves must start from the same position.
            ChessState next = state;
            move.promotion = choice;
            // A move that is_valid_move accepted but make_move refuses throws away the count for
            // this node. The total then falls short of the expected figure and the disagreement
            // shows up as a test failure.
            if (!next.make_move(move)) return 0;
            count += perft(next, depth - 1);
          }
        }
    }
  return count;
}

// The figures exercise rules in combination. From the start, depth 1 is 16 pawn moves plus 4
// knight moves, 20 in all. In the third position, after e2e4 the capture f4e3 would empty both e4
// and f4 and open the line from the rook on b4 to the king on h4, so it must not be counted.
TEST(ChessRules, PerftFiguresOfKnownPositions) {
  struct Case {
    const char* fen;
    std::vector<std::uint64_t> counts;  // depth 1, 2, ...
  };
  const Case cases[] = {
      {kStart, {20, 400, 8902, 197281}},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", {48, 2039, 97862}},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238}},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", {6, 264, 9467}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    const auto state = fromFen(c.fen);
    // Depths start at 1 and the list at 0, so depth 3 from the start is compared with counts[2],
    // 8902. Going from shallow to deep means the first failing depth gives the smallest tree to
    // search for the wrong move.
    for (std::size_t depth = 1; depth <= c.counts.size(); ++depth)
      EXPECT_EQ(perft(state, int(depth)), c.counts[depth - 1]) << "depth " << depth;
  }
}

TEST(ChessRules, RefusalsGiveTheirSentenceAndChangeNothing) {
  struct Case {
    const char* fen;
    const char* before;  // moves played first
    const char* move;
    const char* error;
  };
  // Many rows fix which check comes first when a move breaks several rules. With a black rook on
  // f2 and a knight on g1, castling reports the attack, because f1 is fully examined before g1 is
  // looked at. The rows that walk the king or rook away and back show that a lost right does not
  // return, and g2h1 shows that capturing the rook on its home square removes the right too. In
  // e2e2 the pawn itself is the own piece on the target.
  const Case cases[] = {
      {kStart, "", "e7e5", "It's white's turn"},
      {kStart, "e2e4", "d2d4", "It's black's turn"},
      {kStart, "", "e4e5", "No piece at starting square"},
      {kStart, "", "a1a2", "Cannot capture your own piece"},
      {kStart, "", "e2e2", "Cannot capture your own piece"},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "", "e1e3", "King can only move one square"},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "", "e1g2", "King can only move one square"},
      // Castling: the right, then check, then each square in turn for pieces and attacks.
      {"4k3/8/8/8/8/8/8/4K2R w K -", "e1f1 e8d8 f1e1 d8e8", "e1g1", "Castling not available"},
      {"4k3/8/8/8/8/8/8/4K2R w K -", "h1h2 e8d8 h2h1 d8e8", "e1g1", "Castling not available"},
      {"4k3/8/8/8/8/8/6b1/4K2R b K -", "g2h1", "e1g1", "Castling not available"},
      {"4k3/8/8/8/8/8/4r3/4K2R w K -", "", "e1g1", "Cannot castle while in check"},
      {"4k3/8/8/8/8/8/8/4K1nR w K -", "", "e1g1", "Cannot castle through pieces"},
      {"4k3/8/8/8/8/8/5r2/4K2R w K -", "", "e1g1", "Cannot castle through check"},
      {"4k3/8/8/8/8/8/5r2/4K1nR w K -", "", "e1g1", "Cannot castle through check"},
      {"4k3/8/8/8/8/8/8/4KN1R w K -", "", "e1g1", "Cannot castle through pieces"},
      {"4k3/8/8/8/8/8/8/RN2K3 w Q -", "", "e1c1", "Cannot castle through pieces"},
      {"4k3/8/8/8/8/8/3r4/R3K3 w Q -", "", "e1c1", "Cannot castle through check"},
      {"4k3/8/8/8/8/8/8/4K2R w K -", "", "e1c1", "Castling not available"},
      {"r3k3/8/8/8/8/8/8/2R1K3 b q -", "", "e8c8", "Cannot castle through check"},
      {"4k3/8/8/8/8/8/8/3QK3 w - -", "", "d1e3", "Invalid queen move"},
      {"4k3/8/8/8/8/8/8/R3K3 w - -", "", "a1b2", "Rook must move in a straight line"},
      {"4k3/8/8/8/8/8/8/2B1K3 w - -", "", "c1c3", "Bishop must move diagonally"},
      {kStart, "", "b1b3", "Invalid knight move"},
      {"4k3/8/8/8/4p3/4P3/8/4K3 w - -", "", "e3e4", "Cannot move pawn forward onto occupied square"},
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - -", "", "e2e4", "Path is blocked"},
      {"4k3/8/8/8/4n3/8/4P3/4K3 w - -", "", "e2e4", "Path is blocked"},
      {kStart, "", "a1a3", "Path is blocked"},
      {kStart, "", "d1h5", "Path is blocked"},
      {kStart, "", "c1a3", "Path is blocked"},
      {kStart, "", "e2d3", "Pawn can only move diagonally when capturing"},
      {kStart, "", "e2e5", "Invalid pawn move"},
      {kStart, "", "e2f4", "Invalid pawn move"},
      {"4k3/8/8/8/8/4P3/8/4K3 w - -", "", "e3e5", "Invalid pawn move"},
      {"4k3/8/8/8/8/4P3/8/4K3 w - -", "", "e3e2", "Invalid pawn move"},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", "", "e2d3", "Move would leave your king in check"},
      {"4k3/8/8/8/8/8/3r4/4K3 w - -", "", "e1e2", "Move would leave your king in check"},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "", "e1i1", "Square is off the board"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " | " + c.before + " | " + c.move);
    auto state = fromFen(c.fen);
    play(state, c.before);
    // The copy is taken after the opening moves, so the final comparison covers only what the
    // refused move might have altered.
    const auto before = state;
    auto checked = state.is_valid_move(mv(c.move));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text, c.error);
    // make_move has to refuse with the same sentence as is_valid_move, so callers may use either
    // one to learn why a move fails.
    auto made = state.make_move(mv(c.move));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, c.error);
    EXPECT_EQ(state, before);
  }
}

TEST(ChessRules, EnPassantLivesForOneMove) {
  auto state = fromFen("4k3/8/8/8/3p4/8/4P3/4K3 w - -");
  play(state, "e2e4");
  // The target is the square the pawn skipped, not the one it stands on: e2e4 gives e3.
  EXPECT_EQ(state.en_passant_target, sq("e3"));
  // The capture is played on a copy so that the original position can go on to show the chance
  // expiring.
  auto taken = state;
  play(taken, "d4e3");
  EXPECT_EQ(at(taken, "e3"), (Piece{PieceType::Pawn, PieceColor::Black}));
  // The captured pawn stood on e4, not on the destination e3, so its square has to be emptied
  // separately.
  EXPECT_FALSE(at(taken, "e4"));
  EXPECT_FALSE(taken.en_passant_target);

  // Two king moves are needed: the first lets the chance pass, and the second gives the turn back
  // to Black. Otherwise d4e3 would be refused for the turn and not for the missing target.
  play(state, "e8d8 e1d1");
  EXPECT_FALSE(state.en_passant_target);
  auto late = state.is_valid_move(mv("d4e3"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text, "Pawn can only move diagonally when capturing");

  // Taking en passant may not uncover the own king along the rank.
  auto pinned = fromFen("8/8/8/8/k2pP2R/8/8/4K3 b - e3");
  // The king is on a4, the pawns on d4 and e4, the rook on h4. Testing the position with only the
  // moving pawn lifted would still find e4 blocking the rook, so the captured pawn must be gone as
  // well when the king's safety is judged.
  EXPECT_EQ(pinned.is_valid_move(mv("d4e3")).error().text, "Move would leave your king in check");
}

TEST(ChessRules, PromotionIsTheGivenPieceOrAQueen) {
  struct Case {
    const char* move;
    PieceType lands;
    // The promotion expected in the move history. A bare a7a8 is recorded as Queen, so the default
    // is written into the record and not left empty.
    std::optional<PieceType> recorded;
  };
  const Case cases[] = {
      {"a7a8", PieceType::Queen, PieceType::Queen},
      {"a7a8n", PieceType::Knight, PieceType::Knight},
      {"a7b8r", PieceType::Rook, PieceType::Rook},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    auto state = fromFen("1n2k3/P7/8/8/8/8/8/4K3 w - -");
    play(state, c.move);
    // Characters 2 and 3 of the move name the destination, so a7b8r is looked up at b8. That row
    // is also a capture, of the knight on b8.
    EXPECT_EQ(at(state, std::string_view(c.move).substr(2, 2)), (Piece{c.lands, PieceColor::White}));
    EXPECT_EQ(state.move_history.back().promotion, c.recorded);
  }
  // A promotion on any other move leaves the pawn a pawn (the record keeps what was asked).
  auto state = ChessState::starting_position();
  play(state, "e2e4q");
  EXPECT_EQ(at(state, "e4"), (Piece{PieceType::Pawn, PieceColor::White}));
  EXPECT_EQ(state.move_history.back().promotion, PieceType::Queen);
}

TEST(ChessRules, CastlingMovesTheRookAndClearsBothRights) {
  auto state = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  play(state, "e1g1");
  EXPECT_EQ(at(state, "g1"), (Piece{PieceType::King, PieceColor::White}));
  EXPECT_EQ(at(state, "f1"), (Piece{PieceType::Rook, PieceColor::White}));
  EXPECT_FALSE(at(state, "h1"));
  EXPECT_FALSE(state.can_castle_white_kingside);
  // The queen's side right goes as well although the rook on a1 has not moved, because the king
  // has.
  EXPECT_FALSE(state.can_castle_white_queenside);
  EXPECT_TRUE(state.can_castle_black_kingside && state.can_castle_black_queenside);

  // White's rook on a1 now attacks a8 along the open file, but only the king's own squares e8, d8
  // and c8 matter, so Black may still castle.
  play(state, "e8c8");
  EXPECT_EQ(at(state, "c8"), (Piece{PieceType::King, PieceColor::Black}));
  EXPECT_EQ(at(state, "d8"), (Piece{PieceType::Rook, PieceColor::Black}));
  EXPECT_FALSE(at(state, "a8"));
  EXPECT_FALSE(state.can_castle_black_kingside || state.can_castle_black_queenside);

  // The king never crosses b1, so an attack there does not stop the queen's side.
  auto crossing = fromFen("4k3/8/8/8/8/n7/8/R3K3 w Q -");
  // The knight on a3 attacks b1 but neither d1 nor c1, the two squares the king passes and lands
  // on.
  play(crossing, "e1c1");
  EXPECT_EQ(at(crossing, "c1"), (Piece{PieceType::King, PieceColor::White}));
  EXPECT_EQ(at(crossing, "d1"), (Piece{PieceType::Rook, PieceColor::White}));
}

TEST(ChessRules, FoolsMateEndsTheGame) {
  auto state = ChessState::starting_position();
  // A number other than the default shows that playing moves leaves it alone.
  state.game_number = 4;
  // The two sides play under different names so that the checkmate record can be seen to take the
  // name from the mating move.
  play(state, "f2f3 e7e5 g2g4", "ann");
  play(state, "d8h4", "bob");
  EXPECT_EQ(state.status, chess::ChessGameStatus(chess::Checkmate{PieceColor::Black, "bob"}));
  // The turn passes even after the move that ends the game, so the side to move is the one that
  // was mated.
  EXPECT_EQ(state.current_turn, PieceColor::White);
  // The number starts at 1 and rises after each of Black's two moves, giving 3.
  EXPECT_EQ(state.full_move_number, 3u);
  EXPECT_EQ(state.game_number, 4u);
  EXPECT_EQ(state.half_move_clock, 0u);
  EXPECT_EQ(state.move_history.size(), 4u);
  EXPECT_EQ(perft(state, 1), 0u);
}

TEST(ChessRules, TheNewPositionIsClassifiedForTheSideToMove) {
  struct Case {
    const char* fen;
    const char* move;
    chess::ChessGameStatus status;
  };
  // The status describes the side about to move. The queen on h5 only gives check, since g7g6 can
  // block the diagonal. On g6 the queen covers g7, g8 and h7 without attacking h8, which is
  // stalemate. On d8 the rook mates because Black's own pawns fill f7, g7 and h7. In the last
  // kingless row the pawn on a2 can still advance or take on b1, so play goes on.
  const Case cases[] = {
      {kStart, "e2e4", chess::InProgress{}},
      {"rnbqkbnr/ppppp1pp/5p2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", "d1h5", chess::Check{PieceColor::Black}},
      {"7k/8/5Q2/8/8/8/8/K7 w - -", "f6g6", chess::Stalemate{}},
      {"6k1/5ppp/8/8/8/8/8/K2R4 w - -", "d1d8", chess::Checkmate{PieceColor::White, "ann"}},
      // Black has no king: never in check, and with nothing else to move the game is stalled.
      {"8/8/8/8/8/8/8/R3K3 w - -", "a1a8", chess::Stalemate{}},
      {"8/8/8/8/8/8/p7/R3K3 w - -", "a1a2", chess::Stalemate{}},
      {"8/8/8/8/8/8/p7/R3K3 w - -", "a1b1", chess::InProgress{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    auto state = fromFen(c.fen);
    play(state, c.move, "ann");
    EXPECT_EQ(state.status, c.status);
  }
  auto kingless = fromFen("8/8/8/8/8/8/8/R3K3 w - -");
  // The rook on a1 does attack a8 along the open file, as the next check confirms, so the answer
  // here comes from the missing king and not from a lack of attackers.
  EXPECT_FALSE(kingless.is_in_check(PieceColor::Black));
  EXPECT_TRUE(kingless.is_square_attacked(sq("a8"), PieceColor::White));
}

TEST(ChessRules, OnlyBlackMovesAdvanceTheMoveNumber) {
  auto state = ChessState::starting_position();
  state.game_number = 9;
  // The clock is carried along, not counted: it is still 7 after pawn moves and knight moves
  // alike.
  state.half_move_clock = 7;
  play(state, "e2e4");
  EXPECT_EQ(state.full_move_number, 1u);
  play(state, "e7e5");
  EXPECT_EQ(state.full_move_number, 2u);
  // Black's b8c6 takes the number from 2 to 3, and White's f1c4 leaves it there.
  play(state, "g1f3 b8c6 f1c4");
  EXPECT_EQ(state.full_move_number, 3u);
  EXPECT_EQ(state.half_move_clock, 7u);
  EXPECT_EQ(state.game_number, 9u);
  // Index 2 is the third half-move. play was given no name here, and the record carries ann, its
  // default.
  EXPECT_EQ(state.move_history[2], mv("g1f3", "ann"));
}

TEST(ChessRecords, DiagnosticTexts) {
  EXPECT_EQ(chess::debug_text(PieceColor::Black), "Black");
  // Quotation marks inside a user name must come out escaped, or the end of the name could not be
  // told from its content.
  const std::pair<chess::ChessGameStatus, const char*> cases[] = {
      {chess::NotStarted{}, "NotStarted"},
      {chess::InProgress{}, "InProgress"},
      {chess::Check{PieceColor::White}, "Check { color: White }"},
      {chess::Checkmate{PieceColor::Black, "ann \"the\" 1"},
       R"(Checkmate { winner: Black, winning_user: "ann \"the\" 1" })"},
      {chess::Stalemate{}, "Stalemate"},
      {chess::Draw{}, "Draw"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(chess::debug_text(status), text);
}

TEST(ChessRecords, JsonFormsAreWrittenAsObjectsAndReadInEitherForm) {
  using core::json::dump;
  using core::json::write;
  // Squares are written with zero-based numbers, so e7 becomes file 4, rank 6.
  EXPECT_EQ(dump(write(mv("e7e8n", "ann"))),
            R"({"from":{"file":4,"rank":6},"to":{"file":4,"rank":7},"promotion":"Knight","user_name":"ann"})");
  // A status without data is written as a bare string; one with data becomes an object whose
  // single key is the status name.
  const std::pair<chess::ChessGameStatus, const char*> statuses[] = {
      {chess::NotStarted{}, R"("NotStarted")"},
      {chess::Draw{}, R"("Draw")"},
      {chess::Check{PieceColor::Black}, R"({"Check":{"color":"Black"}})"},
      {chess::Checkmate{PieceColor::White, "ann"}, R"({"Checkmate":{"winner":"White","winning_user":"ann"}})"},
  };
  for (const auto& [status, text] : statuses) {
    EXPECT_EQ(dump(write(status)), text);
    EXPECT_EQ(core::json::readText<chess::ChessGameStatus>(text), status);
  }

  struct Case {
    const char* text;
    std::optional<ChessMove> move;  // nullopt: unreadable
  };
  // Readable moves may have their keys in any order, carry unknown keys, leave out the promotion
  // or give it as null, and mix array and object forms. The user name is required even when empty.
  // A repeated key, a missing rank, an unknown piece name, or a file of 256 or -1, which cannot
  // fit the unsigned 8-bit number, makes the whole move unreadable.
  const Case moves[] = {
      {R"({"user_name":"ann","to":{"rank":3,"file":4},"from":{"file":4,"rank":1},"x":1})", mv("e2e4", "ann")},
      {R"([[4,1],[4,3],"Queen","ann"])", mv("e2e4q", "ann")},
      {R"({"from":[4,1],"to":{"file":4,"rank":3},"promotion":null,"user_name":""})", mv("e2e4")},
      {R"({"from":{"file":4,"rank":1},"to":{"file":4,"rank":3}})", std::nullopt},
      {R"({"from":{"file":4},"to":{"file":4,"rank":3},"user_name":""})", std::nullopt},
      {R"({"from":{"file":4,"rank":1,"rank":1},"to":{"file":4,"rank":3},"user_name":""})", std::nullopt},
      {R"({"from":{"file":256,"rank":1},"to":{"file":4,"rank":3},"user_name":""})", std::nullopt},
      {R"({"from":{"file":-1,"rank":1},"to":{"file":4,"rank":3},"user_name":""})", std::nullopt},
      {R"({"from":{"file":4,"rank":1},"to":{"file":4,"rank":3},"promotion":"Kinq","user_name":""})", std::nullopt},
  };
  for (const auto& c : moves) {
    SCOPED_TRACE(c.text);
    auto read = core::json::readText<ChessMove>(c.text);
    EXPECT_EQ(read.has_value(), c.move.has_value()) << (read ? "" : read.error().text);
    // The values are compared only when both exist; a mismatch in presence has already been
    // reported above.
    if (read && c.move) {
      EXPECT_EQ(*read, *c.move);
    }
  }

  EXPECT_EQ(core::json::readText<Piece>(R"(["King","Black"])"), (Piece{PieceType::King, PieceColor::Black}));
  EXPECT_EQ(core::json::readText<chess::ChessGameStatus>(R"({"Check":["White"]})"),
            chess::ChessGameStatus(chess::Check{PieceColor::White}));
  EXPECT_EQ(core::json::readText<chess::ChessGameStatus>(R"({"Checkmate":["Black","bob"]})"),
            chess::ChessGameStatus(chess::Checkmate{PieceColor::Black, "bob"}));
  // A status that carries data is refused as a bare name or with its data empty, and an object
  // holding two statuses is refused even if the first is well formed.
  for (const char* bad : {R"("Check")", R"("Won")", R"({"Check":{}})", R"({"Check":{"color":"Red"}})",
                          R"({"Check":{"color":"White"},"Draw":null})", "3"})
    EXPECT_FALSE(core::json::readText<chess::ChessGameStatus>(bad)) << bad;
  EXPECT_EQ(core::json::readText<PieceType>(R"("Kinq")").error().text,
            "unknown variant `Kinq`, expected one of `King`, `Queen`, `Rook`, `Bishop`, `Knight`, `Pawn`");
}

// ---- files -----------------------------------------------------------------------------------

fs::path gameFile(const testing_support::TempHome& home) {
  // save and load must find the temporary home already in place, so a test creates it before
  // calling either.
  return home.path() / ".corvuline" / "chess_game_state.json";
}
fs::path settingsFile(const testing_support::TempHome& home) {
  return home.path() / ".corvuline" / "chess_settings.json";
}

// The game number is set to 2, away from the default, so a round trip that lost it would be
// noticed.
ChessState gameAfter(const char* moves) {
  auto state = ChessState::starting_position();
  state.game_number = 2;
  play(state, moves);
  return state;
}

TEST(ChessFiles, AGameFileRoundTripsByteExact) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  const auto game = gameAfter("e2e4 f7f6 d1h5");
  ASSERT_EQ(game.status, chess::ChessGameStatus(chess::Check{PieceColor::Black}));
  ASSERT_TRUE(game.save());
  const auto text = slurp(gameFile(home));
  EXPECT_TRUE(text.starts_with("{\n  \"board\": [\n    [\n      {\n        \"piece_type\": \"Rook\",\n")) << text;
  // The expected text stops at the closing brace: no line break follows it.
  EXPECT_TRUE(text.ends_with("\n  \"full_move_number\": 2\n}")) << text;

  const auto loaded = ChessState::load();
  EXPECT_EQ(loaded, game);
  // Saving what was loaded must reproduce the same bytes, which catches differences in key order
  // or formatting that comparing states would miss.
  ASSERT_TRUE(loaded.save());
  EXPECT_EQ(slurp(gameFile(home)), text);
  EXPECT_TRUE(logs.contains("Saved chess game state to \"" + gameFile(home).string() + "\""));
  // The 3 in the message matches the three half-moves in the history; the full move number at this
  // point is 2.
  EXPECT_TRUE(logs.contains("Restored chess game from \"" + gameFile(home).string() + "\" (move 3)"));
}

TEST(ChessFiles, OnlyARunningGameThatItsHistoryLeadsToIsRestored) {
  const auto running = gameAfter("e2e4 e7e5 g1f3");
  const auto passing = gameAfter("e2e4 e7e5");
  const auto checked = gameAfter("e2e4 f7f6 d1h5");
  // Builds file text from a state, with an optional edit to the JSON in between. An empty
  // std::function tests false, which leaves the state as written.
  const auto form = [](const ChessState& state, const std::function<void(Json&)>& change = {}) {
    Json j = core::json::write(state);
    if (change) change(j);
    return core::json::dumpPretty(j);
  };
  // Works on the finished text so that a raw byte can be slipped in after writing. The text
  // searched for must occur: otherwise find gives npos and replace throws.
  const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // The last move e7e5 sets a target on e6, so this differs from the played game only there. A
  // file without the key is still accepted and loads with no target, while the board, turn and
  // castling rights must agree with the replayed history.
  auto withoutPassant = passing;
  withoutPassant.en_passant_target.reset();

  struct Case {
    const char* name;
    std::string file;
    std::optional<ChessState> restored;  // nullopt: the empty state
    bool damaged;                        // set aside before the next write
  };
  // Three outcomes are told apart. A running game comes back whole. A game not started or already
  // finished gives the empty state but is not damage, so the next save replaces it without keeping
  // a copy. Anything unreadable or contradicting its history gives the empty state and is kept
  // aside. For example, changing the second move's target rank to 3 turns e7e5 into e7e4, which no
  // pawn may play, so the replay fails.
  const Case cases[] = {
      {"running", form(running), running, false},
      {"in check", form(checked), checked, false},
      {"array form",
       core::json::dump(
           Json::array({core::json::write(running.board), "Black", "InProgress",
                        core::json::write(running.move_history), 2, true, true, true, true, nullptr, 0, 2})),
       running, false},
      {"no en passant key", form(passing, [](Json& j) { j.erase("en_passant_target"); }), withoutPassant, false},
      {"not started", form(running, [](Json& j) { j["status"] = "NotStarted"; }), std::nullopt, false},
      {"stalemate", form(running, [](Json& j) { j["status"] = "Stalemate"; }), std::nullopt, false},
      {"draw", form(running, [](Json& j) { j["status"] = "Draw"; }), std::nullopt, false},
      {"checkmate",
       form(running,
            [](Json& j) { j["status"] = Json::parse(R"({"Checkmate":{"winner":"White","winning_user":"a"}})"); }),
       std::nullopt, false},
      {"empty", "", std::nullopt, true},
      {"truncated", form(running).substr(0, 200), std::nullopt, true},
      {"invalid UTF-8", replaced(form(running), "\"ann\"", "\"\xff\""), std::nullopt, true},
      {"7 rows", form(running, [](Json& j) { j["board"].erase(7); }), std::nullopt, true},
      {"square of 8", form(running, [](Json& j) { j["move_history"][0]["to"]["file"] = 8; }), std::nullopt, true},
      {"passant square of 8",
       form(running, [](Json& j) { j["en_passant_target"] = Json::parse(R"({"file":8,"rank":2})"); }), std::nullopt,
       true},
      {"history does not replay", form(running, [](Json& j) { j["move_history"][1]["to"]["rank"] = 3; }), std::nullopt,
       true},
      {"board beside its history",
       form(running, [](Json& j) { j["board"][4][0] = Json::parse(R"({"piece_type":"Queen","color":"Black"})"); }),
       std::nullopt, true},
      {"turn beside its history", form(running, [](Json& j) { j["current_turn"] = "White"; }), std::nullopt, true},
      {"rights beside their history", form(running, [](Json& j) { j["can_castle_white_kingside"] = false; }),
       std::nullopt, true},
      {"missing key", form(running, [](Json& j) { j.erase("half_move_clock"); }), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case keeps copies set aside by one case out of the count for the next.
    testing_support::TempHome home;
    put(gameFile(home), c.file);
    EXPECT_EQ(ChessState::load(), c.restored.value_or(ChessState{}));
    ASSERT_TRUE(ChessState::starting_position().save());
    auto aside = setAsideCopies(gameFile(home));
    // This stops the case when the count is wrong, so aside[0] below is read only if it exists.
    ASSERT_EQ(aside.size(), c.damaged ? 1u : 0u);
    if (c.damaged) {
      // The copy must hold the original bytes exactly, including the invalid and cut-off ones, so
      // that nothing of the user's file is lost.
      EXPECT_EQ(slurp(aside[0]), c.file);
    }
  }
}

TEST(ChessFiles, ClearingRemovesTheGameButKeepsADamagedOne) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  // Clearing when there is no file succeeds, but logs nothing because nothing was removed.
  EXPECT_TRUE(ChessState::clear_saved());
  EXPECT_FALSE(logs.contains("Cleared saved chess game state"));

  ASSERT_TRUE(gameAfter("e2e4").save());
  EXPECT_TRUE(ChessState::clear_saved());
  EXPECT_FALSE(fs::exists(gameFile(home)));
  EXPECT_TRUE(logs.contains("Cleared saved chess game state"));

  put(gameFile(home), "{\"board\":");
  EXPECT_EQ(ChessState::load(), ChessState{});
  // For a damaged file clearing means moving it: the usual path is free afterwards, yet one copy
  // remains beside it.
  EXPECT_TRUE(ChessState::clear_saved());
  EXPECT_FALSE(fs::exists(gameFile(home)));
  ASSERT_EQ(setAsideCopies(gameFile(home)).size(), 1u);
}

TEST(ChessFiles, SavesFailWithTheSystemsErrorWhenTheFolderCannotBeMade) {
  testing_support::TempHome home;
  put(home.path() / "blocker", "");
  // HOME now names an ordinary file, so no folder can be created beneath it. Saving must report
  // failure, while loading falls back to the empty game and the default settings.
  setenv("HOME", (home.path() / "blocker").c_str(), 1);
  EXPECT_FALSE(gameAfter("e2e4").save());
  EXPECT_FALSE(chess::ChessSettings{}.save());
  EXPECT_EQ(ChessState::load(), ChessState{});
  EXPECT_EQ(chess::ChessSettings::load(), chess::ChessSettings{});
}

// Serves both as the expected output and as the base the settings cases edit. It is compared as
// text, so the order of the keys and the lack of spaces matter.
constexpr const char* kDefaultSettings =
    R"({"trigger_command":"!move","enabled":true,"board_light_color":"#f0d9b5","board_dark_color":"#b58863",)"
    R"("highlight_color":"#aaa23a","streamer_color":"white","flip_overlay":false,"chat_mode":"first",)"
    R"("voting_duration_seconds":30,"user_cooldown_seconds":0,"sub_only":false,"follower_only":false,)"
    R"("follower_min_minutes":0,"allow_vips_bypass":true,"undo_move_enabled":false,"undo_move_reward_id":null,)"
    R"("flip_board_enabled":false,"flip_board_reward_id":null})";

TEST(ChessFiles, NoSettingsFileGivesTheDefaultsAndWritesNothing) {
  testing_support::TempHome home;
  const auto settings = chess::ChessSettings::load();
  EXPECT_EQ(core::json::dump(core::json::write(settings)), kDefaultSettings);
  EXPECT_FALSE(fs::exists(settingsFile(home)));
}

TEST(ChessFiles, SettingsFilesAndWhatTheyLoadAs) {
  // A saved file from the defaults with one change, as the page would leave it.
  const auto file = [](const std::function<void(Json&)>& change) {
    // Parsing anew for every call keeps one case's edit from reaching another.
    Json j = Json::parse(kDefaultSettings);
    change(j);
    return core::json::dumpPretty(j);
  };
  chess::ChessSettings black;
  black.streamer_color = "black";
  chess::ChessSettings oldFile;
  oldFile.trigger_command = "!chess";
  chess::ChessSettings withRewards;
  withRewards.undo_move_enabled = true;
  withRewards.undo_move_reward_id = "r-1";

  struct Case {
    const char* name;
    std::string text;
    chess::ChessSettings loaded;
    bool damaged;
  };
  // Missing channel-point keys take their defaults, but a missing chat_mode makes the file
  // damaged, and so does null where a flag belongs. Damage discards everything: two of those rows
  // also set the colour to black, yet plain defaults are expected. 4294967296 is 2 to the power
  // 32, one more than 32 bits can hold.
  const Case cases[] = {
      {"as saved", file([](Json& j) { j["streamer_color"] = "black"; }), black, false},
      {"rewards", file([](Json& j) {
         j["undo_move_enabled"] = true;
         j["undo_move_reward_id"] = "r-1";
       }),
       withRewards, false},
      {"extra key", file([](Json& j) {
         j["streamer_color"] = "black";
         j["theme"] = "dark";
       }),
       black, false},
      {"before the channel-point actions", file([](Json& j) {
         j["trigger_command"] = "!chess";
         for (auto key : {"undo_move_enabled", "undo_move_reward_id", "flip_board_enabled", "flip_board_reward_id"})
           j.erase(key);
       }),
       oldFile, false},
      {"array form",
       core::json::dump(Json::array({"!move", true, "#f0d9b5", "#b58863", "#aaa23a", "black", false, "first", 30, 0,
                                     false, false, 0, true, false, nullptr, false, nullptr})),
       black, false},
      {"no chat_mode",
       file(
           [](Json& j) {
             j["streamer_color"] = "black";
             j.erase("chat_mode");
           }),
       {},
       true},
      {"negative duration",
       file(
           [](Json& j) {
             j["streamer_color"] = "black";
             j["voting_duration_seconds"] = -1;
           }),
       {},
       true},
      {"duration past 32 bits", file([](Json& j) { j["voting_duration_seconds"] = 4294967296; }), {}, true},
      {"null flag", file([](Json& j) { j["flip_board_enabled"] = nullptr; }), {}, true},
      {"duplicate key", R"({"enabled":true,"enabled":false})", {}, true},
      {"not JSON", "{trigger_command", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempHome home;
    testing_support::LogCapture logs;
    put(settingsFile(home), c.text);
    const auto loaded = chess::ChessSettings::load();
    EXPECT_EQ(loaded, c.loaded);
    // The message appears only for a file that was really used, so falling back to defaults is not
    // logged as a load.
    EXPECT_EQ(logs.contains("Loaded chess settings from \"" + settingsFile(home).string() + "\""), !c.damaged);

    ASSERT_TRUE(loaded.save());
    EXPECT_TRUE(logs.contains("Saved chess settings to \"" + settingsFile(home).string() + "\""));
    // Whatever form was read, saving writes the full current one: the extra theme key disappears,
    // missing action keys are filled in, and the array becomes an object.
    EXPECT_EQ(slurp(settingsFile(home)), core::json::dumpPretty(core::json::write(c.loaded)));
    auto aside = setAsideCopies(settingsFile(home));
    // Overwriting a readable file leaves no copy, even when its form changed; only a damaged one
    // is preserved before the defaults take its place.
    ASSERT_EQ(aside.size(), c.damaged ? 1u : 0u);
    if (c.damaged) {
      EXPECT_EQ(slurp(aside[0]), c.text);
    }
  }
}

}  // namespace
