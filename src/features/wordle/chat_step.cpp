/*
 * Plays the word game through chat: the step made by word_game_step takes a line, checks the
 * guess's length and the user's cooldown, submits it and replies. When a guess ends the game,
 * recording the result, posting the boards and the pause before the next game are awaited in turn,
 * so the step finishes only after the new game has been announced. The game and its boards live in
 * the word game's shared state, the cooldown times in the chat's.
 */
#include "features/wordle/chat_step.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "features/twitch_chat/listener.h"
#include "features/twitch_chat/send.h"
#include "features/wordle/boards.h"
#include "features/wordle/game.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/text.h"

namespace wordle {

namespace {

using namespace std::chrono_literals;

// Between the end of a word game and the announcement of the next.
constexpr core::Clock::duration kNextGamePause = 3s;

template <class... Args>
void sayf(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

// Whole seconds, so a wait measured with it can be almost a second short of real time. A clock set
// before the epoch gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t nowSeconds() {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(core::clock().now().time_since_epoch());
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, since.count()));
}

// Serves both boards: `count` picks the wins or the losses out of an entry, and the "{}" in
// `frame` takes the joined items. Two winners give "🏆 Leaderboard: 1. ann (3) | 2. bob (1)". The
// frame is an ordinary argument, so fmt checks it at run time and not while compiling.
template <class Entry, class Count>
std::optional<std::string> boardReply(const std::vector<Entry>& board, std::string_view frame, Count count) {
  if (board.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (std::size_t i = 0; i < board.size() && i < 5; ++i)
    items.push_back(fmt::format("{}. {} ({})", board[i].rank, board[i].user_name, count(board[i])));
  return fmt::format(fmt::runtime(frame), fmt::join(items, " | "));
}

QCoro::Task<> startNextGame(SharedState& wordle, const twitch_chat::SharedState& irc) {
  auto pendingSleep = core::clock().sleep(kNextGamePause);
  co_await std::move(pendingSleep);
  // Until this call the ended game stands, so a guess made during the pause is refused with "No
  // game in progress", unless the page has started a game meanwhile.
  start_wordle_game(wordle);
  // The copy handed out hides the new word; only its length is printed.
  const auto letters = wordle.WORDLE_STATE.lock()->target_word.size();
  sayf("🎮 New game started! Word has {} letters", letters);
  const auto trigger = get_wordle_settings(wordle).trigger_command;
  twitch_chat::reply_in_chat(irc, fmt::format("🎮 New Word Rush started! Type {} WORD to play!", trigger));
}

// True when the line ends here. A submitted guess, taken or refused by the game, goes on.
QCoro::Task<bool> wordGame(const twitch_chat::ChatMessage& line, const std::string& loweredMessage, SharedState& wordle,
                           twitch_chat::SharedState& irc) {
  // Read again for every line, so a changed trigger takes effect at the next message.
  const auto trigger = get_wordle_settings(wordle).trigger_command;
  const auto guess = twitch_chat::rest_after_trigger(line, loweredMessage, trigger);
  if (!guess) co_return false;
  if (guess->empty()) co_return true;
  const auto& user = line.username;
  // Counted in characters: "crème" is five letters, and the game tells a viewer which of them
  // it does not take.
  if (const auto letters = core::characterCount(*guess); letters != 5) {
    sayf("⚠️ {} guessed '{}' - not 5 letters", user, *guess);
    twitch_chat::reply_in_chat(
        irc, fmt::format("@{} Your guess '{}' must be exactly 5 letters! ({} letters)", user, *guess, letters));
    co_return true;
  }
  // Placed after the length check and before the game: a guess of the wrong length does not start
  // the user's wait, while one the game then refuses, such as an unknown word, does.
  if (!check_cooldown(user, irc)) co_return true;

  sayf("🎯 Wordle guess from {}: {}", user, *guess);
  const auto submitted = submit_wordle_guess(*guess, user, wordle);
  if (!submitted) {
    sayf("❌ Invalid guess '{}': {}", *guess, submitted.error());
    twitch_chat::reply_in_chat(irc, fmt::format("@{} Invalid guess: {}", user, submitted.error()));
    co_return false;
  }
  sayf("✅ Guess '{}' submitted successfully. Status: {}", *guess, debug_text(submitted->status));
  // `submitted` is a copy taken as the guess was scored, and it stays in the coroutine through the
  // waits below. The pointer into it therefore remains valid, and its target word is filled in
  // because the game is over.
  if (const auto* won = std::get_if<Won>(&submitted->status)) {
    auto recording = record_win(won->winner, wordle);
    const auto wins = co_await std::move(recording);
    twitch_chat::reply_in_chat(irc, fmt::format("🎉 {} won Word Rush! The word was {}! 🏆 Total wins: {}", won->winner,
                                                submitted->target_word, wins));
    // Sent after the win is recorded, so the posted board already counts it.
    auto pendingSendLeaderboardToChat = send_leaderboard_to_chat(wordle, irc);
    co_await std::move(pendingSendLeaderboardToChat);
    auto pendingStartNextGame = startNextGame(wordle, irc);
    co_await std::move(pendingStartNextGame);
  } else if (std::holds_alternative<Lost>(submitted->status)) {
    // The Lost status carries no name, so the loss goes to the user whose guess used up the last
    // try.
    auto recording = record_loss(user, wordle);
    const auto losses = co_await std::move(recording);
    twitch_chat::reply_in_chat(
        irc, fmt::format("💀 Game Over! The word was: {} | {} made the final wrong guess! (Total losses: {})",
                         submitted->target_word, user, losses));
    auto pendingSendLeaderboardToChat2 = send_leaderboard_to_chat(wordle, irc);
    co_await std::move(pendingSendLeaderboardToChat2);
    auto pendingSendLoserboardToChat = send_loserboard_to_chat(wordle, irc);
    co_await std::move(pendingSendLoserboardToChat);
    auto pendingStartNextGame2 = startNextGame(wordle, irc);
    co_await std::move(pendingStartNextGame2);
  }
  co_return false;
}

}  // namespace

twitch_chat::ChatStep word_game_step(SharedState& wordle, twitch_chat::SharedState& irc) {
  // Both states are held by reference and must outlive the step. The line and its lower-cased text
  // are passed on by reference too, so the caller has to keep them until the returned task has
  // finished.
  return {[&wordle, &irc](const twitch_chat::ChatMessage& line, const std::string& loweredMessage) {
    return wordGame(line, loweredMessage, wordle, irc);
  }};
}

// A guess at second 100 is allowed and stored. One at 103 has waited 3 seconds and is refused with
// 2 to go, without moving the stored time, so one at 105 passes and becomes the new start.
bool check_cooldown(const std::string& user_name, twitch_chat::SharedState& irc) {
  const auto now = nowSeconds();
  // For a user not yet in the map this stores the present time and skips the check; for a known
  // one it leaves the old time in place.
  auto [entry, fresh] = irc.USER_COOLDOWNS.try_emplace(user_name, now);
  if (!fresh) {
    // A clock that has gone back counts as no time passed; the plain subtraction would wrap to a
    // huge number and let the guess through.
    const auto elapsed = now > entry->second ? now - entry->second : 0;
    if (elapsed < kGuessCooldownSeconds) {
      sayf("⏳ {} is on cooldown ({} secs)", user_name, kGuessCooldownSeconds - elapsed);
      return false;
    }
    entry->second = now;
  }
  return true;
}

// The first reading may wait for the file, so the line is built only after the board has arrived.
QCoro::Task<> send_leaderboard_to_chat(SharedState& wordle, const twitch_chat::SharedState& irc) {
  auto reading = get_leaderboard(wordle);
  const auto board = co_await std::move(reading);
  if (auto line = leaderboard_reply(board)) {
    twitch_chat::reply_in_chat(irc, std::move(*line));
  }
}

QCoro::Task<> send_loserboard_to_chat(SharedState& wordle, const twitch_chat::SharedState& irc) {
  auto reading = get_loser_board(wordle);
  const auto board = co_await std::move(reading);
  if (auto line = loserboard_reply(board)) {
    twitch_chat::reply_in_chat(irc, std::move(*line));
  }
}

std::optional<std::string> leaderboard_reply(const std::vector<LeaderboardEntry>& board) {
  return boardReply(board, "🏆 Leaderboard: {}", [](const auto& e) { return e.wins; });
}

std::optional<std::string> loserboard_reply(const std::vector<LoserEntry>& board) {
  return boardReply(board, "💩 Biggest Losers: {}", [](const auto& e) { return e.losses; });
}

QCoro::Task<WordleState> start_wordle_game_with_announcement(SharedState& wordle, twitch_chat::SharedState& irc) {
  // This copy is taken before the announcement is awaited, so the page gets the game as it began
  // even if guesses arrive while the message is being sent.
  auto state = start_wordle_game(wordle);
  const auto trigger = get_wordle_settings(wordle).trigger_command;
  core::log("twitch_chat")->info("🎮 Starting new Wordle game from UI and announcing to chat");
  auto sending = twitch_chat::send_chat_message(irc.sender,
                                                fmt::format("🎮 New Word Rush started! Type {} WORD to play!", trigger));
  co_await std::move(sending);
  co_return state;
}

}  // namespace wordle
