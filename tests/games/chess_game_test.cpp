/*
 * Drives the chess service through typed moves, undo, board flips, settings, its saved game,
 * reward claims and the page's commands. Most tests put a position or settings straight into the
 * locked records of a SharedState, call the service and compare the resulting state with one
 * replayed by the rules. The game file is stored in the background, so a test waits for
 * game_file_settled before it reads or disturbs that file. Settings calls hand back tasks, which
 * run() carries to their result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "features/chess/game.h"
#include "features/chess/notation.h"
#include "peers/storage.h"
#include "core/json.h"
#include "features/chess/state.h"
#include "support/chess_positions.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using chess::ChessSettings;
using chess::ChessState;
using chess::PieceColor;
using chess::PieceType;
using chess::Square;
using core::json::Json;
using chess_support::at;
using chess_support::fromFen;
using chess_support::kStart;
using chess_support::play;
using testing_support::LogCapture;
using testing_support::put;
using testing_support::run;
using testing_support::slurp;

// The answer when no reader makes sense of the text, as for "hello", "Zf3" or "e8q". It is
// compared whole, bullets and line breaks included.
constexpr const char* kGeneralHelp =
    "Invalid move. You can use:\n"
    "\u2022 Coordinates: 'e2e4', 'g1f3'\n"
    "\u2022 Standard notation: 'e4', 'Nf3', 'Bxe5'\n"
    "\u2022 Castling: 'O-O' or '0-0'";
// Expected for a pawn capture onto an empty square, as "exd5" when Black has only played e7e6.
// "Bxe5" gets the piece's sentence instead, although it is written as a capture too.
constexpr const char* kCaptureHelp =
    "That capture isn't possible. Make sure there's an enemy piece at the destination and your piece can reach it.";
// Expected for castling text of the wrong length, "O-O-O-O". Well-formed castling that the
// position forbids gets the rules' own sentence, such as "Cannot castle through pieces".
constexpr const char* kCastlingHelp =
    "Castling isn't legal right now. Check that: the king and rook haven't moved, no pieces are in between, and "
    "you're not in check or passing through check.";

// Takes the English name, not the letter: "Nd2" is answered with "knight".
std::string pieceHelp(const std::string& piece) {
  return "No " + piece +
         " can legally move there. Check if the path is clear or if it would put your king in check. You can also "
         "use coordinates like 'g1f3'.";
}
// Repeats the text as it was typed, surrounding spaces included: " d5 " comes back as " d5 ".
std::string pawnHelp(const std::string& typed) {
  return "No pawn can move to " + typed +
         ". Either specify the full move (e.g., 'd7d5') or make sure a pawn can legally reach that square.";
}

// Worked out on each call, not kept in a constant, because the tests run on different temporary
// homes.
fs::path gameFile() { return storage::get_data_dir() / "chess_game_state.json"; }
fs::path settingsFile() { return storage::get_data_dir() / "chess_settings.json"; }

// The position a game reaches from the start with these moves, as the rules play them.
ChessState playedFromStart(std::string_view moves, std::uint32_t gameNumber = 1) {
  // The number is set by hand because no service is involved here; 1 is what a fresh service gives
  // its first game.
  ChessState game = ChessState::starting_position();
  game.game_number = gameNumber;
  play(game, moves);
  return game;
}

// One game service on a temporary home. Stores still in flight land before the home goes.
class ChessGame : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so both the service and its home are still there to
  // wait on.
  void TearDown() override { run(chess::game_file_settled(chess)); }

  // Puts the live game in a position, as if it had been played to there.
  void setGame(ChessState game) { *chess.CHESS_STATE.lock() = std::move(game); }
  // Changes memory only. Nothing is written, so ChessSettings::load() sees these settings only
  // after a service call has saved them.
  void setSettings(ChessSettings settings) { *chess.CHESS_SETTINGS.lock() = std::move(settings); }
  // Plays moves separated by blanks, for both sides under the one name "ann"; an empty text plays
  // none. A failed assertion leaves only this helper, and the calling test carries on.
  void submitAll(std::string_view moves) {
    std::istringstream in{std::string(moves)};
    for (std::string move; in >> move;) ASSERT_TRUE(chess::submit_chess_move(move, "ann", chess)) << move;
  }

  // Declared before the service, so the temporary home is in place when the service is built and
  // goes only after the service is destroyed.
  testing_support::TempHome home;
  chess::SharedState chess;
};

TEST(ChessNotation, SquaresAndMovesInCoordinateForm) {
  // File first, then rank, both counted from zero: "e" is 4 and the fourth rank is 3.
  EXPECT_EQ(Square::from_algebraic("e4"), (Square{4, 3}));
  EXPECT_EQ(Square::from_algebraic("A1"), (Square{0, 0}));
  EXPECT_EQ(Square::from_algebraic("h8"), (Square{7, 7}));
  // Only two characters, a letter a to h and a digit 1 to 8, make a square. The last text looks
  // like two characters but is three bytes in UTF-8.
  for (const char* text : {"", "e", "e44", "i1", "a0", "a9", "4e", " e4", "\u00e94"})
    EXPECT_EQ(Square::from_algebraic(text), std::nullopt) << text;

  // Only queen, rook, bishop and knight add a letter. A king or pawn set as the promotion is left
  // out, so "e7e8" stays as it is.
  const struct {
    const char* text;
    std::optional<PieceType> promotion;
    const char* written;
  } moves[] = {
      {"e2e4", std::nullopt, "e2e4"},       {"e7e8", PieceType::Queen, "e7e8q"},  {"a2a1", PieceType::Rook, "a2a1r"},
      {"b7b8", PieceType::Bishop, "b7b8b"}, {"h7h8", PieceType::Knight, "h7h8n"}, {"e7e8", PieceType::King, "e7e8"},
      {"e7e8", PieceType::Pawn, "e7e8"},
  };
  for (const auto& m : moves) {
    auto move = chess_support::mv(m.text);
    // Set on the move directly, with no board behind it: the written form depends on the move
    // alone, which is why impossible promotions can be tried.
    move.promotion = m.promotion;
    EXPECT_EQ(move.to_notation(), m.written);
  }
}

// Every typed form against the position it needs: the move it plays, or the answer it gets.
TEST_F(ChessGame, TypedMovesPlayOrAnswerWithTheirSentence) {
  // Both kings and all four rooks are at home with full rights, so the side to move decides which
  // king castles: after a1b1 the same text means e8c8. The rook on b1 then attacks b8, which only
  // Black's rook crosses, so castling stays legal.
  constexpr const char* kCastle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
  // A white pawn one step from promotion. Without a letter it becomes a queen; in the short form a
  // small letter needs the equals sign, so "e8=q" plays and "e8q" does not.
  constexpr const char* kPromote = "k7/4P3/8/8/8/8/8/4K3 w - -";
  // The knight cases start with d2 empty and knights on b1 and f3, which both reach it. "Nd2" is
  // therefore refused as ambiguous, while "Nbd2" and "Nfd2" name the file and pick one.
  const struct {
    const char* fen;
    const char* before;  // moves played from the position first
    const char* typed;
    const char* played;  // the move in coordinate form, or null when refused
    std::string answer;  // the refusal
  } cases[] = {
      {kStart, "", "e2e4", "e2e4", ""},
      {kStart, "", "E2E4", "e2e4", ""},
      {kStart, "", "e2-e4", "e2e4", ""},
      {kStart, "", "e2 e4", "e2e4", ""},
      {kPromote, "", "e7e8q", "e7e8q", ""},
      {kPromote, "", "e7e8n", "e7e8n", ""},
      {kPromote, "", "e7e8", "e7e8q", ""},
      // Read as coordinates and refused by the rules; standard notation is not tried.
      {kStart, "", "e2e5", nullptr, "Invalid pawn move"},
      {kStart, "", "e4", "e2e4", ""},
      {kStart, "", "Nf3", "g1f3", ""},
      {kStart, "", "Nc3", "b1c3", ""},
      {kStart, "d2d4 d7d5 g1f3 g8f6", "Nd2", nullptr, pieceHelp("knight")},
      {kStart, "d2d4 d7d5 g1f3 g8f6", "Nbd2", "b1d2", ""},
      {kStart, "d2d4 d7d5 g1f3 g8f6", "Nfd2", "f3d2", ""},
      {kStart, "e2e4 d7d5", "exd5", "e4d5", ""},
      {kStart, "e2e4 e7e6", "exd5", nullptr, kCaptureHelp},
      {kStart, "", "Bxe5", nullptr, pieceHelp("bishop")},
      {kCastle, "", "O-O", "e1g1", ""},
      {kCastle, "", "0-0", "e1g1", ""},
      {kCastle, "", "o-o", "e1g1", ""},
      {kCastle, "", "OO", "e1g1", ""},
      {kCastle, "", "O-O+", "e1g1", ""},
      {kCastle, "", "O-O-O", "e1c1", ""},
      {kCastle, "", "0-0-0", "e1c1", ""},
      {kCastle, "", "OOO", "e1c1", ""},
      {kCastle, "a1b1", "O-O-O#", "e8c8", ""},
      {kCastle, "", "O-O-O-O", nullptr, kCastlingHelp},
      {"4k3/8/8/8/8/8/8/4K2R w - -", "", "O-O", nullptr, "Castling not available"},
      {"4k3/8/8/8/8/8/8/4KB1R w K -", "", "O-O", nullptr, "Cannot castle through pieces"},
      {kPromote, "", "e8=Q", "e7e8q", ""},
      {kPromote, "", "e8=q", "e7e8q", ""},
      {kPromote, "", "e8Q", "e7e8q", ""},
      {kPromote, "", "e8=N", "e7e8n", ""},
      {kPromote, "", "e8q", nullptr, kGeneralHelp},
      {kPromote, "", "e8=Q=Q", nullptr, kGeneralHelp},
      {kStart, "", "d5", nullptr, pawnHelp("d5")},
      {kStart, "", " d5 ", nullptr, pawnHelp(" d5 ")},
      {kStart, "", "Zf3", nullptr, kGeneralHelp},
      {kStart, "", "hello", nullptr, kGeneralHelp},
      {kStart, "", "", nullptr, kGeneralHelp},
      // Not four one-byte characters, so not coordinates; the other readers and the help follow.
      {kStart, "", "e\u00e94", nullptr, kGeneralHelp},
      {kStart, "", "K\u00e94", nullptr, pieceHelp("king")},
      {kStart, "", "\u00c9e4", nullptr, kGeneralHelp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\" after \"" + c.before + "\"");
    ChessState position = fromFen(c.fen);
    play(position, c.before);
    // The service gets a copy. The local position stays untouched as the measure for what the move
    // added, or for a refusal that must change nothing.
    setGame(position);

    auto result = chess::submit_chess_move(c.typed, "Divedeer", chess);
    if (c.played) {
      ASSERT_TRUE(result) << result.error();
      // One typed move adds one entry, also for castling, where two pieces move.
      ASSERT_EQ(result->move_history.size(), position.move_history.size() + 1);
      EXPECT_EQ(result->move_history.back().to_notation(), c.played);
      EXPECT_EQ(result->move_history.back().user_name, "Divedeer");
      // The returned state and the live one must agree, since callers may use either.
      EXPECT_EQ(*result, chess::get_chess_state(chess));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, c.answer);
      // Compares the whole state, so a half-applied move, a passed turn or an extra history entry
      // would show up here.
      EXPECT_EQ(chess::get_chess_state(chess), position);
    }
  }
}

TEST_F(ChessGame, MovesNeedARunningGame) {
  LogCapture logs;
  auto early = chess::submit_chess_move("e2e4", "ann", chess);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().text, "No game in progress. Start a game first!");

  chess::start_chess_game(chess);
  // Opens the shortest mate: with White's f and g pawns advanced, the black queen on h4 checks a
  // king that has no way out.
  submitAll("f2f3 e7e5 g2g4");
  auto mate = chess::submit_chess_move("Qh4#", "bob", chess);
  ASSERT_TRUE(mate);
  // The status names the winning colour and the user who typed the mating move, not the one who
  // was mated.
  EXPECT_EQ(mate->status, (chess::ChessGameStatus{chess::Checkmate{PieceColor::Black, "bob"}}));
  EXPECT_TRUE(logs.contains("Chess move by bob: Qh4#"));
  EXPECT_FALSE(chess::is_game_active(chess));

  // A finished game and no game at all are refused with different sentences. Ending the mated game
  // below brings back the first one.
  auto late = chess::submit_chess_move("e2e4", "ann", chess);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text, "Game is already over");

  chess::end_chess_game(chess);
  EXPECT_EQ(chess::submit_chess_move("e2e4", "ann", chess).error().text, "No game in progress. Start a game first!");
}

TEST_F(ChessGame, StartingEndingAndReading) {
  LogCapture logs;
  const ChessState first = chess::get_chess_state(chess);
  // Before any start the state is a default one with an empty board, not the starting position;
  // hence no king on e1.
  EXPECT_EQ(first, ChessState{});
  EXPECT_EQ(first.game_number, 0u);
  EXPECT_EQ(first.full_move_number, 1u);
  EXPECT_EQ(at(first, "e1"), std::nullopt);
  EXPECT_FALSE(chess::is_game_active(chess));

  const ChessState fresh = playedFromStart("");
  EXPECT_EQ(chess::start_chess_game(chess), fresh);
  submitAll("e2e4 e7e5");
  EXPECT_EQ(chess::start_chess_game(chess), fresh);  // the running game is replaced, the number stays 1
  EXPECT_TRUE(logs.contains("Started Chess game #1"));
  EXPECT_TRUE(chess::is_game_active(chess));

  submitAll("d2d4 d7d5");
  ChessState ended = playedFromStart("d2d4 d7d5");
  // Ending changes the status alone. Board, history and game number stay readable, so the expected
  // state is the played game with only this field replaced.
  ended.status = chess::NotStarted{};
  EXPECT_EQ(chess::end_chess_game(chess), ended);
  EXPECT_EQ(chess::get_chess_state(chess), ended);
  EXPECT_TRUE(logs.contains("Chess game ended"));
  EXPECT_FALSE(chess::is_game_active(chess));
}

TEST_F(ChessGame, UndoTakesBackTheLastMove) {
  LogCapture logs;
  setSettings(ChessSettings{.undo_move_enabled = true});
  chess::start_chess_game(chess);
  // An unusual number, so that an undo which rebuilt the game without carrying it over would be
  // noticed. The lock lasts for this statement only and is free again for the submit below.
  chess.CHESS_STATE.lock()->game_number = 7;
  submitAll("e2e4");
  auto undone = chess::undo_chess_move("viewer", chess);
  ASSERT_TRUE(undone) << undone.error();
  // Taking back the only move must give the starting position exactly, with number 7 kept.
  EXPECT_EQ(*undone, playedFromStart("", 7));
  EXPECT_TRUE(logs.contains("[Chess] viewer redeemed undo move - reverted to move 0"));

  // Castling, an en passant capture and a promotion, then one more move: the undo lands on the
  // position of the real game, rights and move number included.
  const std::string game = "e2e4 a7a6 e4e5 d7d5 e5d6 a6a5 d6c7 a5a4 c7b8q a4a3 g1f3 a3b2 f1e2 h7h6 e1g1 h6h5";
  chess::start_chess_game(chess);
  // The game is 16 single moves long and d2d4 is the 17th. The number in the undo's log line
  // counts single moves left in the history, so it reads 16, not 8.
  submitAll(game + " d2d4");
  undone = chess::undo_chess_move("viewer", chess);
  ASSERT_TRUE(undone) << undone.error();
  const ChessState expected = playedFromStart(game);
  EXPECT_EQ(*undone, expected);
  // Three spot checks that the replayed game holds the special moves: the castled rook on f1, the
  // promoted queen on b8, and d5 emptied by the en passant capture.
  EXPECT_EQ(at(expected, "f1"), (chess::Piece{PieceType::Rook, PieceColor::White}));
  EXPECT_EQ(at(expected, "b8"), (chess::Piece{PieceType::Queen, PieceColor::White}));
  EXPECT_EQ(at(expected, "d5"), std::nullopt);
  EXPECT_TRUE(logs.contains("[Chess] viewer redeemed undo move - reverted to move 16"));

  // Taking back the answer to a check leaves the side to move in check, and the game running.
  chess::start_chess_game(chess);
  // With f7 vacated, the queen on h5 looks along the diagonal to e8, and g7g6 is the block.
  // Undoing the block opens the check again with Black to move.
  submitAll("e2e4 f7f6 d1h5 g7g6");
  undone = chess::undo_chess_move("viewer", chess);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->status, chess::ChessGameStatus{chess::InProgress{}});
  EXPECT_TRUE(undone->is_in_check(PieceColor::Black));
  EXPECT_EQ(undone->current_turn, PieceColor::Black);
}

TEST_F(ChessGame, UndoRefusalsChangeNothing) {
  // The switch is looked at before the game: with undo disabled the answer is the same whether or
  // not a game runs. A mate cannot be taken back, because the game is no longer in progress.
  const struct {
    const char* name;
    bool enabled;
    bool started;
    const char* moves;
    bool end;
    const char* error;
  } cases[] = {
      {"disabled, no game", false, false, "", false, "Undo move is not enabled"},
      {"disabled, running", false, true, "e2e4", false, "Undo move is not enabled"},
      {"no game", true, false, "", false, "Game is not in progress"},
      {"ended", true, true, "e2e4", true, "Game is not in progress"},
      {"after mate", true, true, "f2f3 e7e5 g2g4 d8h4", false, "Game is not in progress"},
      {"no moves", true, true, "", false, "No moves to undo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one service, so the game left by the row before has to be cleared; otherwise
    // "no game" would find one.
    setGame(ChessState{});
    setSettings(ChessSettings{.undo_move_enabled = c.enabled});
    if (c.started) chess::start_chess_game(chess);
    submitAll(c.moves);
    if (c.end) chess::end_chess_game(chess);
    const ChessState before = chess::get_chess_state(chess);

    auto undone = chess::undo_chess_move("viewer", chess);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().text, c.error);
    EXPECT_EQ(chess::get_chess_state(chess), before);
  }
}

TEST_F(ChessGame, FlipSwapsTheStreamersColour) {
  const struct {
    const char* was;
    // Only "white" turns into "black". Any other value, "random" and the unknown "x" included,
    // turns into "white".
    const char* now;
  } cases[] = {{"white", "black"}, {"black", "white"}, {"random", "white"}, {"x", "white"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.was);
    // A new capture for each colour, so a line logged by an earlier row cannot satisfy the check
    // below.
    LogCapture logs;
    setSettings(ChessSettings{.streamer_color = c.was, .flip_board_enabled = true});
    auto flipped = run(chess::flip_chess_board("viewer", chess));
    ASSERT_TRUE(flipped) << flipped.error();
    EXPECT_EQ(flipped->streamer_color, c.now);
    EXPECT_EQ(chess::get_chess_settings(chess), *flipped);
    // The flip is also saved: the settings read back from disk equal the returned ones.
    EXPECT_EQ(ChessSettings::load(), *flipped);
    EXPECT_TRUE(logs.contains(
        fmt::format("[Chess] viewer redeemed flip board - streamer now plays {} (was {})", c.now, c.was)));
  }

  // The flip switch is left at its default, which is off, so the call must be refused and the
  // colour kept.
  setSettings(ChessSettings{.streamer_color = "black"});
  auto refused = run(chess::flip_chess_board("viewer", chess));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Flip board is not enabled");
  EXPECT_EQ(chess::get_chess_settings(chess).streamer_color, "black");
}

TEST_F(ChessGame, SavedSettingsReplaceTheLiveOnesOnlyOnceWritten) {
  LogCapture logs;
  const ChessSettings wanted{.trigger_command = "!chess", .undo_move_enabled = true, .undo_move_reward_id = "r1"};
  ASSERT_TRUE(run(chess::save_chess_settings(wanted, chess)));
  EXPECT_EQ(chess::get_chess_settings(chess), wanted);
  EXPECT_EQ(ChessSettings::load(), wanted);
  EXPECT_TRUE(logs.contains("Chess settings saved to disk"));

  // A folder in the file's place stops the write, for root too.
  fs::remove(settingsFile());
  // The old file has to go first, since a folder cannot be created over it. The inner folder keeps
  // the outer one from being removed as an empty folder would be.
  fs::create_directories(settingsFile() / "inside");
  auto failed = run(chess::save_chess_settings(ChessSettings{.trigger_command = "!other"}, chess));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with("Failed to save settings: ")) << failed.error();
  // Something must follow the prefix, so the reason for the failure reaches the caller.
  EXPECT_GT(failed.error().text.size(), std::string("Failed to save settings: ").size());
  EXPECT_EQ(chess::get_chess_settings(chess), wanted);

  // The flip keeps its new colour in memory all the same.
  setSettings(ChessSettings{.streamer_color = "white", .flip_board_enabled = true});
  // Unlike a save, a flip changes the live settings even if the write fails. The caller gets an
  // error, yet the colour has gone from white to black.
  auto flipped = run(chess::flip_chess_board("viewer", chess));
  ASSERT_FALSE(flipped);
  EXPECT_TRUE(flipped.error().text.starts_with("Failed to save settings: ")) << flipped.error();
  EXPECT_EQ(chess::get_chess_settings(chess).streamer_color, "black");
}

// The first write over a damaged file, before anything has read it, still sets it aside.
TEST_F(ChessGame, FirstWritesSetDamagedFilesAside) {
  // Both files are cut-off JSON, put in place after the fixture has already built its service.
  put(settingsFile(), "{\"trigger_command\":");
  put(gameFile(), "[1,");
  ASSERT_TRUE(run(chess::save_chess_settings(ChessSettings{.trigger_command = "!chess"}, chess)));
  chess::start_chess_game(chess);
  // The save above was waited for by run(), but the start stores its game in the background.
  // Without this wait the game file might not have been set aside yet.
  run(chess::game_file_settled(chess));
  for (const auto& [file, text] : {std::pair{settingsFile(), "{\"trigger_command\":"}, std::pair{gameFile(), "[1,"}}) {
    auto aside = testing_support::setAsideCopies(file);
    ASSERT_EQ(aside.size(), 1u) << file;
    // The copy must hold the damaged text byte for byte, so that its contents can still be
    // recovered.
    EXPECT_EQ(slurp(aside[0]), text);
  }
}

// Writers asked for at once take turns, each with its own replacement: the flip works on the
// settings the save before it put in place, and file and live settings end as the last call left
// them.
TEST_F(ChessGame, SettingsWritersTakeTurns) {
  setSettings(ChessSettings{.streamer_color = "white", .flip_board_enabled = true});
  // All three tasks exist before the first is run. The colour goes white, then black by this save,
  // then white by the flip. A flip working on the older settings would give black and lack
  // "!first".
  auto first = chess::save_chess_settings(
      ChessSettings{.trigger_command = "!first", .streamer_color = "black", .flip_board_enabled = true}, chess);
  auto flip = chess::flip_chess_board("viewer", chess);
  // This save leaves the flip switch off, so if it overtook the flip, the flip would be refused.
  auto second = chess::save_chess_settings(ChessSettings{.trigger_command = "!second"}, chess);
  EXPECT_TRUE(run(std::move(first)));
  auto flipped = run(std::move(flip));
  ASSERT_TRUE(flipped) << flipped.error();
  EXPECT_EQ(flipped->trigger_command, "!first");
  EXPECT_EQ(flipped->streamer_color, "white");
  EXPECT_TRUE(run(std::move(second)));
  // A save replaces the settings as a whole: what the flip set is gone and the fields not named
  // are back at their defaults.
  EXPECT_EQ(chess::get_chess_settings(chess), ChessSettings{.trigger_command = "!second"});
  EXPECT_EQ(ChessSettings::load(), chess::get_chess_settings(chess));
}

TEST_F(ChessGame, TheGameFileFollowsTheGame) {
  chess::start_chess_game(chess);
  submitAll("e2e4 e7e5 g1f3");
  const ChessState running = chess::get_chess_state(chess);
  run(chess::game_file_settled(chess));
  // The file holds exactly the text the state writes for itself, which is also what a later
  // service reads.
  EXPECT_EQ(slurp(gameFile()), running.file_text());

  // A restart restores the running game with its history.
  {
    // A second service on the same home stands for the restarted program; it has only the file to
    // learn the game from.
    chess::SharedState restarted;
    EXPECT_EQ(chess::get_chess_state(restarted), running);
    EXPECT_TRUE(chess::is_game_active(restarted));
  }

  // An undo is stored too.
  setSettings(ChessSettings{.undo_move_enabled = true});
  ASSERT_TRUE(chess::undo_chess_move("viewer", chess));
  run(chess::game_file_settled(chess));
  EXPECT_EQ(slurp(gameFile()), chess::get_chess_state(chess).file_text());

  // Ending removes it, also when a store is still on its way.
  submitAll("g1f3");
  chess::end_chess_game(chess);
  run(chess::game_file_settled(chess));
  EXPECT_FALSE(fs::exists(gameFile()));
  chess::SharedState afterEnd;
  // With the file gone, a new service begins with the default state, not with the ended game.
  EXPECT_EQ(chess::get_chess_state(afterEnd), ChessState{});

  // A finished game stays in its file but does not come back.
  chess::start_chess_game(chess);
  submitAll("f2f3 e7e5 g2g4 d8h4");
  run(chess::game_file_settled(chess));
  EXPECT_EQ(slurp(gameFile()), chess::get_chess_state(chess).file_text());
  // The file is still there, but a mated game is not in progress, so the new service starts empty.
  chess::SharedState afterMate;
  EXPECT_EQ(chess::get_chess_state(afterMate), ChessState{});
}

// A failed store is logged and the move stands.
TEST_F(ChessGame, AMoveStandsWhenItsStoreFails) {
  LogCapture logs;
  chess::start_chess_game(chess);
  // Waits for the start's own store; landing later, it could put the file back after the removal
  // below.
  run(chess::game_file_settled(chess));
  fs::remove(gameFile());
  fs::create_directories(gameFile() / "inside");
  auto moved = chess::submit_chess_move("e2e4", "ann", chess);
  // The move succeeds before its store is known to have failed. The failure shows only in the log,
  // once the store has settled.
  ASSERT_TRUE(moved);
  run(chess::game_file_settled(chess));
  EXPECT_EQ(chess::get_chess_state(chess), *moved);
  EXPECT_TRUE(logs.contains("Failed to write the saved chess game: ")) << testing::PrintToString(logs.lines());
}

// The page and chat submit from different threads while the overlay reads: no two moves pass the
// same turn, no reader sees half a move, and the file ends with the last state.
TEST_F(ChessGame, MovesFromTwoThreadsTakeTurns) {
  chess::start_chess_game(chess);
  // Even for each side, so both knights end at home. The game must stay open through hundreds of
  // repeated positions, because a player stops only after this many accepted moves.
  constexpr int kMovesEach = 200;
  std::atomic<int> successes{0}, wrongRefusals{0};
  // Each side moves its knight out and back, and tries again while it is the other side's turn.
  auto player = [&](std::string name, std::vector<std::string> moves) {
    // The count goes up on success only, so a refused move is tried again: an even count sends the
    // knight out, an odd one brings it back.
    for (int made = 0; made < kMovesEach;) {
      auto result = chess::submit_chess_move(moves[made % 2], name, chess);
      if (result) {
        ++made;
        ++successes;
      } else {
        // Being out of turn is the one refusal that may occur here. Another text would mean that a
        // move was judged against a board that was not settled.
        if (!result.error().text.starts_with("It's ")) ++wrongRefusals;
        std::this_thread::yield();
      }
    }
  };
  std::atomic<bool> stop{false};
  std::atomic<int> broken{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      // Works on one copy and replays its history from the start. If the copy had been taken
      // halfway through a move, its board, turn or move number would disagree with its own
      // history.
      const ChessState copy = chess::get_chess_state(chess);
      ChessState replayed = ChessState::starting_position();
      replayed.game_number = 1;
      for (const auto& move : copy.move_history) replayed.replay_move(move);
      if (replayed.board != copy.board || replayed.current_turn != copy.current_turn ||
          replayed.full_move_number != copy.full_move_number)
        ++broken;
      ++reads;
    }
  });
  std::thread white(player, "white", std::vector<std::string>{"g1f3", "f3g1"});
  std::thread black(player, "black", std::vector<std::string>{"g8f6", "f6g8"});
  white.join();
  black.join();
  // Set after both players are done, so the reader works alongside them throughout; it must be set
  // before the join, or the reader would not end.
  stop = true;
  reader.join();

  const ChessState last = chess::get_chess_state(chess);
  EXPECT_EQ(successes.load(), 2 * kMovesEach);
  EXPECT_EQ(wrongRefusals.load(), 0);
  // Checked as fatal before the loop: a shorter history would mean that two accepted moves
  // overwrote one another.
  ASSERT_EQ(last.move_history.size(), std::size_t(successes.load()));
  // White moves first, so even positions in the history belong to "white". Two neighbours with one
  // name would show that a turn was passed twice.
  for (std::size_t i = 0; i < last.move_history.size(); ++i)
    ASSERT_EQ(last.move_history[i].user_name, i % 2 == 0 ? "white" : "black") << "move " << i + 1;
  // Without at least one read, the zero count of broken copies would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0);
  run(chess::game_file_settled(chess));
  EXPECT_EQ(slurp(gameFile()), last.file_text());
}

// The redemption router's chess step, by reward id and switch; undo before flip.
TEST_F(ChessGame, RedemptionsClaimedByTheChessRewards) {
  // Ids match exactly, so "U" does not claim "u", and an empty id claims nothing, not even an
  // empty reward. If both actions share an id, undo alone runs; if undo is off, the same id goes
  // on to the flip.
  const struct {
    const char* name;
    ChessSettings settings;
    const char* reward;
    bool claimed;
    bool undone;
    bool flipped;
    const char* line;
  } cases[] = {
      {"undo",
       {.undo_move_enabled = true, .undo_move_reward_id = "u", .flip_board_reward_id = "f"},
       "u",
       true,
       true,
       false,
       "♟️ [EventSub] Chess undo move executed successfully"},
      {"flip",
       {.undo_move_reward_id = "u", .flip_board_enabled = true, .flip_board_reward_id = "f"},
       "f",
       true,
       false,
       true,
       "♟️ [EventSub] Chess flip board executed successfully"},
      {"both on one id",
       {.undo_move_enabled = true, .undo_move_reward_id = "x", .flip_board_enabled = true, .flip_board_reward_id = "x"},
       "x",
       true,
       true,
       false,
       "♟️ [EventSub] Processing Chess Undo Move for: viewer"},
      {"undo off, flip on one id",
       {.undo_move_reward_id = "x", .flip_board_enabled = true, .flip_board_reward_id = "x"},
       "x",
       true,
       false,
       true,
       "♟️ [EventSub] Processing Chess Flip Board for: viewer"},
      {"both off", {.undo_move_reward_id = "x", .flip_board_reward_id = "x"}, "x", false, false, false, nullptr},
      {"another reward",
       {.undo_move_enabled = true, .undo_move_reward_id = "u", .flip_board_enabled = true, .flip_board_reward_id = "f"},
       "U",
       false,
       false,
       false,
       nullptr},
      {"no reward ids", {.undo_move_enabled = true, .flip_board_enabled = true}, "", false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    setSettings(c.settings);
    // Starting anew for each row leaves exactly one move to take back, so the history length tells
    // whether the undo ran: 0 if it did, 1 if not.
    chess::start_chess_game(chess);
    submitAll("e2e4");

    EXPECT_EQ(run(chess::claim_redemption(c.reward, "viewer", chess)), c.claimed);
    EXPECT_EQ(chess::get_chess_state(chess).move_history.size(), c.undone ? 0u : 1u);
    // Rows that set no colour begin with the default "white", so "black" shows that a flip took
    // place.
    EXPECT_EQ(chess::get_chess_settings(chess).streamer_color, c.flipped ? "black" : "white");
    if (c.line) {
      EXPECT_TRUE(logs.contains(c.line)) << testing::PrintToString(logs.lines());
    }
    if (!c.claimed) {
      // An unclaimed redemption must leave no trace in the log under this tag, since it may belong
      // to another feature.
      EXPECT_FALSE(logs.contains("[EventSub]"));
    }
  }
}

// A failed action still claims the redemption; it is only logged.
TEST_F(ChessGame, AFailedChessRewardIsClaimedAndLogged) {
  LogCapture logs;
  setSettings(
      {.undo_move_enabled = true, .undo_move_reward_id = "u", .flip_board_enabled = true, .flip_board_reward_id = "f"});
  // No game has been started, so the undo itself is refused, yet the redemption counts as handled.
  EXPECT_TRUE(run(chess::claim_redemption("u", "viewer", chess)));
  EXPECT_TRUE(logs.contains("[EventSub] Chess undo move failed: Game is not in progress"));

  // Nothing has saved settings in this test so far, so the folder can be made without removing a
  // file first.
  fs::create_directories(settingsFile() / "inside");
  EXPECT_TRUE(run(chess::claim_redemption("f", "viewer", chess)));
  EXPECT_TRUE(logs.contains("[EventSub] Chess flip board failed: Failed to save settings: "));
}

// The page's road: each command under its name, with its argument keys.
TEST(ChessCommands, ThePageCallsTheGameByName) {
  testing_support::TempHome home;
  // Built after the temporary home, since the program's chess record reads its files from there.
  app::Program core;
  using testing_support::call;
  EXPECT_EQ(core::json::parse(call(core, "get_chess_state").json).value()["status"], "NotStarted");
  ASSERT_TRUE(call(core, "start_chess_game").ok);

  auto moved = call(core, "submit_chess_move", R"({"moveNotation":"e2e4","userName":"Divedeer"})");
  ASSERT_TRUE(moved.ok) << moved.json;
  // Turns the page's JSON back into a state and compares it with the program's own record, so a
  // field lost on the way would show.
  auto state = core::json::readText<ChessState>(moved.json);
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, chess::get_chess_state(core.record<chess::SharedState>()));
  EXPECT_EQ(state->move_history.back().to_notation(), "e2e4");

  // The same move again: the pawn has left e2, so the start square is empty. The refusal reaches
  // the page as a JSON string, quotes included.
  auto refused = call(core, "submit_chess_move", R"({"moveNotation":"e2e4","userName":"Divedeer"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("No piece at starting square")");

  // Both switches must be on before the undo and the flip below, which are refused otherwise. The
  // move played above is the one the undo takes back.
  auto settings = core::json::write(ChessSettings{.undo_move_enabled = true, .flip_board_enabled = true});
  ASSERT_TRUE(call(core, "save_chess_settings", core::json::dump(Json{{"settings", settings}})).ok);
  EXPECT_EQ(core::json::parse(call(core, "get_chess_settings").json).value(), settings);
  EXPECT_TRUE(call(core, "undo_chess_move", R"({"userName":"viewer"})").ok);
  auto flipped = call(core, "flip_chess_board", R"({"userName":"viewer"})");
  ASSERT_TRUE(flipped.ok) << flipped.json;
  EXPECT_EQ(core::json::parse(flipped.json).value()["streamer_color"], "black");
  EXPECT_TRUE(call(core, "end_chess_game").ok);
  // There is no fixture here to wait in TearDown, so the test does it itself before the program
  // and the home are destroyed.
  run(chess::game_file_settled(core.record<chess::SharedState>()));
}

}  // namespace
