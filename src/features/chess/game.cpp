// The game service. The records' own mutexes are plain ones, held briefly and never across a
// co_await: the page and the chat listener call in on the event loop, the overlay server from its
// own thread.
#include "features/chess/game.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "features/chess/notation.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace chess {
namespace {

using core::fail;

auto logger() { return core::log("chess"); }

// One store (the file's text) or the removal (nullopt) of the game file, in its turn, off the
// event loop.
QCoro::Task<> writeGameFile(std::shared_ptr<core::AsyncMutex> turns, std::optional<std::string> text) {
  const bool removing = !text;
  auto task = core::offThreadInTurn(
      *turns, [text = std::move(text)] { return text ? ChessState::save_text(*text) : ChessState::clear_saved(); });
  if (auto done = co_await std::move(task); !done)
    logger()->warn("Failed to {} the saved chess game: {}", removing ? "remove" : "write", done.error());
}

// Called with the game lock held, so the order of the posts is the order of the changes. Posted
// from the event loop too, or a store asked for there could overtake one posted earlier from
// another thread.
void storeGameFile(SharedState& chess, std::optional<std::string> text) {
  core::post([turns = chess.game_file_turns, text = std::move(text)]() mutable {
    core::spawn(writeGameFile(std::move(turns), std::move(text)), "chess game file");
  });
}

// Both settings writers: the write off the event loop, its failure in the commands' words.
QCoro::Task<core::Result<>> writeSettings(ChessSettings settings) {
  auto task = core::offThread([settings = std::move(settings)] { return settings.save(); });
  auto written = co_await std::move(task);
  if (!written) co_return fail(fmt::format("Failed to save settings: {}", written.error()));
  co_return core::Result<>{};
}

QCoro::Task<> waitForTurn(std::shared_ptr<core::AsyncMutex> turns, std::shared_ptr<core::OneShot<bool>::Sender> done) {
  auto pendingTurn = turns->lock();
  auto turn = co_await std::move(pendingTurn);
  done->send(true);
}

}  // namespace

ChessState start_chess_game(SharedState& chess) {
  auto game = chess.CHESS_STATE.lock();
  *game = ChessState::starting_position();
  game->game_number = 1;
  logger()->info("Started Chess game #{}", game->game_number);
  storeGameFile(chess, game->file_text());
  return *game;
}

ChessState end_chess_game(SharedState& chess) {
  auto game = chess.CHESS_STATE.lock();
  game->status = NotStarted{};
  logger()->info("Chess game ended");
  storeGameFile(chess, std::nullopt);
  return *game;
}

ChessState get_chess_state(SharedState& chess) { return chess.CHESS_STATE.snapshot(); }

ChessSettings get_chess_settings(SharedState& chess) { return chess.CHESS_SETTINGS.snapshot(); }

QCoro::Task<core::Result<>> save_chess_settings(ChessSettings settings, SharedState& chess) {
  auto pendingTurn2 = chess.settings_writes.lock();
  auto turn = co_await std::move(pendingTurn2);
  // Read the file before the first write over it, so a damaged one is set aside, not lost.
  chess.CHESS_SETTINGS.get();
  auto write = writeSettings(settings);
  if (auto written = co_await std::move(write); !written) co_return written;
  chess.CHESS_SETTINGS.with([&](ChessSettings& live) { live = std::move(settings); });
  logger()->info("Chess settings saved to disk");
  co_return core::Result<>{};
}

core::Result<ChessState> submit_chess_move(std::string move_notation, std::string user_name, SharedState& chess) {
  auto game = chess.CHESS_STATE.lock();
  if (std::holds_alternative<NotStarted>(game->status)) return fail("No game in progress. Start a game first!");
  if (!is_running(game->status)) return fail("Game is already over");

  // A coordinate move that the rules refuse is refused with their sentence, not read again.
  auto move = parse_move(move_notation, user_name);
  if (!move) move = parse_algebraic_notation(move_notation, user_name, *game);
  if (!move) return fail(unreadable_move_help(move_notation));
  if (auto played = game->make_move(std::move(*move)); !played) return fail(played.error());

  logger()->info("Chess move by {}: {}", user_name, move_notation);
  storeGameFile(chess, game->file_text());
  return *game;
}

core::Result<ChessState> undo_chess_move(std::string user_name, SharedState& chess) {
  if (!chess.CHESS_SETTINGS.with([](const ChessSettings& s) { return s.undo_move_enabled; }))
    return fail("Undo move is not enabled");

  auto game = chess.CHESS_STATE.lock();
  if (!is_running(game->status)) return fail("Game is not in progress");
  if (game->move_history.empty()) return fail("No moves to undo");

  std::vector<ChessMove> kept = std::move(game->move_history);
  kept.pop_back();
  const auto number = game->game_number;
  // The history was checked when the game was loaded, so every move finds its piece. No status is
  // worked out: the game goes on, even with the side to move in check.
  *game = ChessState::starting_position();
  game->game_number = number;
  for (auto& move : kept) game->replay_move(std::move(move));

  logger()->info("[Chess] {} redeemed undo move - reverted to move {}", user_name, game->move_history.size());
  storeGameFile(chess, game->file_text());
  return *game;
}

QCoro::Task<core::Result<ChessSettings>> flip_chess_board(std::string user_name, SharedState& chess) {
  auto pendingTurn3 = chess.settings_writes.lock();
  auto turn = co_await std::move(pendingTurn3);
  struct Flip {
    ChessSettings settings;
    std::string was;
  };
  auto flip = chess.CHESS_SETTINGS.with([](ChessSettings& live) -> std::optional<Flip> {
    if (!live.flip_board_enabled) return std::nullopt;
    std::string was = live.streamer_color;
    live.streamer_color = was == "white" ? "black" : "white";
    return Flip{live, std::move(was)};
  });
  if (!flip) co_return fail("Flip board is not enabled");

  // The live settings keep the new colour even when the file cannot be written.
  auto write = writeSettings(flip->settings);
  if (auto written = co_await std::move(write); !written) co_return fail(written.error());
  logger()->info("[Chess] {} redeemed flip board - streamer now plays {} (was {})", user_name,
                 flip->settings.streamer_color, flip->was);
  co_return std::move(flip->settings);
}

bool is_game_active(SharedState& chess) {
  return chess.CHESS_STATE.with([](const ChessState& game) { return is_running(game.status); });
}

QCoro::Task<bool> claim_redemption(std::string reward_id, std::string user_name, SharedState& chess,
                                   std::string_view tag) {
  const ChessSettings settings = get_chess_settings(chess);
  if (settings.undo_move_enabled && settings.undo_move_reward_id == reward_id) {
    logger()->info("♟️ {} Processing Chess Undo Move for: {}", tag, user_name);
    if (auto undone = undo_chess_move(user_name, chess))
      logger()->info("♟️ {} Chess undo move executed successfully", tag);
    else logger()->warn("{} Chess undo move failed: {}", tag, undone.error());
    co_return true;
  }
  if (settings.flip_board_enabled && settings.flip_board_reward_id == reward_id) {
    logger()->info("♟️ {} Processing Chess Flip Board for: {}", tag, user_name);
    auto task = flip_chess_board(user_name, chess);
    if (auto flipped = co_await std::move(task))
      logger()->info("♟️ {} Chess flip board executed successfully", tag);
    else logger()->warn("{} Chess flip board failed: {}", tag, flipped.error());
    co_return true;
  }
  co_return false;
}

std::vector<std::string> redemption_reward_ids(SharedState& chess) {
  const ChessSettings settings = get_chess_settings(chess);
  std::vector<std::string> ids;
  if (settings.undo_move_enabled && settings.undo_move_reward_id) ids.push_back(*settings.undo_move_reward_id);
  if (settings.flip_board_enabled && settings.flip_board_reward_id) ids.push_back(*settings.flip_board_reward_id);
  return ids;
}

QCoro::Task<> game_file_settled(SharedState& chess) {
  // Stores are posted; this post comes after every one asked for so far, and its turn after every
  // write they queued.
  auto [done, settled] = core::OneShot<bool>::make();
  core::post([turns = chess.game_file_turns, done = std::move(done)] {
    core::spawn(waitForTurn(turns, done), "chess game file");
  });
  co_await settled;
}

}  // namespace chess
