/*
 * Turns a chat line that begins with the chess trigger into a move in the running game and answers
 * in chat. The step built at the bottom hands the line to a coroutine, which works on copies of
 * the settings and game state and leaves the rules of chess to submit_chess_move. The state copy
 * that call returns, taken right after the move, decides the wording of the answer.
 */
#include "features/chess/chat_step.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "features/chess/game.h"
#include "features/twitch_chat/listener.h"
#include "core/logging.h"

namespace chess {

namespace {

template <class... Args>
void sayf(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

// The notation comes from the stored move, not the typed text, so a typed "Nf3" is announced as
// "g1f3". A status with no branch here gives nullopt, which leaves the move unanswered in chat.
std::optional<std::string> moveReply(const std::string& user, const ChessState& state) {
  const auto notation = state.move_history.empty() ? std::string() : state.move_history.back().to_notation();
  const auto& status = state.status;
  if (std::holds_alternative<InProgress>(status))
    return fmt::format("♟️ {} played {}. {}'s turn!", user, notation, debug_text(state.current_turn));
  if (const auto* check = std::get_if<Check>(&status))
    return fmt::format("♟️ {} played {}. CHECK! {}'s turn.", user, notation, debug_text(check->color));
  if (const auto* mate = std::get_if<Checkmate>(&status))
    return fmt::format("♟️ CHECKMATE! {} ({}) wins! 🏆 Great game everyone!", debug_text(mate->winner),
                       mate->winning_user);
  if (std::holds_alternative<Stalemate>(status)) return "♟️ STALEMATE! The game is a draw! 🤝";
  if (std::holds_alternative<Draw>(status)) return "♟️ DRAW! The game ended in a draw! 🤝";
  return std::nullopt;
}

// True when the chess trigger matched, which always ends the line.
QCoro::Task<bool> chessMove(const twitch_chat::ChatMessage& line, const std::string& loweredMessage, SharedState& chess,
                            twitch_chat::SharedState& irc) {
  const auto settings = get_chess_settings(chess);
  const auto move = twitch_chat::rest_after_trigger(line, loweredMessage, settings.trigger_command);
  if (!move) co_return false;
  // When chess is switched off the line is still claimed, without a word in chat.
  if (!settings.enabled) co_return true;
  const auto& user = line.username;
  if (!is_game_active(chess)) {
    twitch_chat::reply_in_chat(
        irc, fmt::format("@{} No chess game in progress! The streamer needs to start a game first.", user));
    co_return true;
  }
  if (move->empty()) {
    twitch_chat::reply_in_chat(
        irc, fmt::format("@{} Usage: {} e2e4 (from square to square)", user, settings.trigger_command));
    co_return true;
  }
  sayf("♟️ Chess move from {}: {}", user, *move);
  // "random" leaves the turns to whoever moves; otherwise chat plays the other colour.
  if (settings.streamer_color != "random") {
    // Any colour text but "white" counts as black here. With "white" and White to move, chat is
    // refused and told it plays Black.
    const auto streamer = settings.streamer_color == "white" ? PieceColor::White : PieceColor::Black;
    if (get_chess_state(chess).current_turn == streamer) {
      twitch_chat::reply_in_chat(irc, fmt::format("@{} It's the streamer's turn! Chat plays {} pieces.", user,
                                                  debug_text(opposite(streamer))));
      co_return true;
    }
  }
  // Checks again, under the game lock, that a game is running, since it may have ended after the
  // check above.
  const auto played = submit_chess_move(*move, user, chess);
  if (!played) {
    sayf("❌ Invalid chess move '{}': {}", *move, played.error());
    twitch_chat::reply_in_chat(irc, fmt::format("@{} Invalid move: {}", user, played.error()));
    co_return true;
  }
  if (auto answer = moveReply(user, *played)) {
    twitch_chat::reply_in_chat(irc, std::move(*answer));
  }
  sayf("✅ Chess move '{}' submitted successfully. Status: {}", *move, debug_text(played->status));
  co_return true;
}

}  // namespace

// The step keeps both references, so the two states must outlive it.
twitch_chat::ChatStep chess_move_step(SharedState& chess, twitch_chat::SharedState& irc) {
  return {[&chess, &irc](const twitch_chat::ChatMessage& line, const std::string& loweredMessage) {
    return chessMove(line, loweredMessage, chess, irc);
  }};
}

}  // namespace chess
