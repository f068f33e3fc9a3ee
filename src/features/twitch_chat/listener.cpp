#include "features/twitch_chat/listener.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "features/chat_commands/matcher.h"
#include "features/chat_commands/music.h"
#include "features/chess/game.h"
#include "features/twitch/chat_polls.h"
#include "features/twitch_chat/send.h"
#include "features/watch_together/queue.h"
#include "features/wordle/boards.h"
#include "features/wordle/game.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/text.h"

namespace twitch_chat {

namespace {

using namespace std::chrono_literals;

// Between the end of a word game and the announcement of the next.
constexpr core::Clock::duration kNextGamePause = 3s;

template <class... Args>
void say(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

// Into the sender's outbox, in the order made; the line's handling goes on without waiting for it
// to leave, so no viewer's line waits behind Twitch's send limit.
void reply(const SharedState& irc, std::string text) { post_chat_message(irc.sender, std::move(text)); }

// The message after a trigger matched case-blind, trimmed; nothing when the lowered message does
// not start with the lowered trigger, or when the message as received cannot be cut at the
// trigger's byte length (lower-casing changed a character's length before that point).
std::optional<std::string> restAfter(const ChatMessage& line, const std::string& loweredMessage,
                                     const std::string& trigger) {
  if (!loweredMessage.starts_with(lowered(trigger))) return std::nullopt;
  const auto cut = trigger.size();
  const auto& message = line.message;
  if (cut > message.size()) return std::nullopt;
  if (cut < message.size() && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) return std::nullopt;
  return trimmed(std::string_view(message).substr(cut));
}

std::uint64_t nowSeconds() {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(core::clock().now().time_since_epoch());
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, since.count()));
}

// Step 1: every custom command that answers the line; the line always goes on.
QCoro::Task<> customCommands(const ChatMessage& line, ListenerStates& s) {
  auto checking = chat_commands::check_command(line.message, line.username, s.commands);
  const auto replies = co_await std::move(checking);
  for (const auto& answer : replies) {
    say("🤖 Custom command triggered, responding: {}", answer.text);
    reply(s.irc, answer.text);
  }
}

// Step 2: a music command word ends the line, with one reply.
QCoro::Task<bool> musicCommand(const ChatMessage& line, ListenerStates& s) {
  auto checking = chat_commands::check_music_command(line.message, line.username, s.music);
  auto answer = co_await std::move(checking);
  if (!answer) co_return false;
  say("🎵 Music command triggered, responding: {}", *answer);
  reply(s.irc, std::move(*answer));
  co_return true;
}

// Step 3: "!poll " and "!predict " lines end here, with one reply.
QCoro::Task<bool> pollsAndPredictions(const ChatMessage& line, const std::string& loweredMessage, ListenerStates& s) {
  static const std::array<std::pair<std::string, twitch::ChatVote>, 2> kinds = {
      std::pair{std::string("!poll "), twitch::ChatVote::Poll},
      std::pair{std::string("!predict "), twitch::ChatVote::Prediction}};
  for (const auto& [prefix, kind] : kinds) {
    auto rest = restAfter(line, loweredMessage, prefix);
    if (!rest) continue;
    auto answering = twitch::answer_chat_vote(s.helix, kind, line.username, line.badges, std::move(*rest));
    auto answer = co_await std::move(answering);
    reply(s.irc, std::move(answer));
    co_return true;
  }
  co_return false;
}

QCoro::Task<> startNextGame(ListenerStates& s) {
  wordle::SharedState& wordle = s.wordle;
  auto pendingSleep = core::clock().sleep(kNextGamePause);
  co_await std::move(pendingSleep);
  wordle::start_wordle_game(wordle);
  // The copy handed out hides the new word; only its length is printed.
  const auto letters = wordle.WORDLE_STATE.lock()->target_word.size();
  say("🎮 New game started! Word has {} letters", letters);
  const auto trigger = wordle::get_wordle_settings(wordle).trigger_command;
  reply(s.irc, fmt::format("🎮 New Word Rush started! Type {} WORD to play!", trigger));
}

// Step 4: true when the line ends here. A submitted guess, taken or refused by the game, goes on.
QCoro::Task<bool> wordGame(const ChatMessage& line, const std::string& loweredMessage, ListenerStates& s) {
  const auto trigger = wordle::get_wordle_settings(s.wordle).trigger_command;
  const auto guess = restAfter(line, loweredMessage, trigger);
  if (!guess) co_return false;
  if (guess->empty()) co_return true;
  const auto& user = line.username;
  // Counted in characters: "crème" is five letters, and the game tells a viewer which of them
  // it does not take.
  if (const auto letters = core::characterCount(*guess); letters != 5) {
    say("⚠️ {} guessed '{}' - not 5 letters", user, *guess);
    reply(s.irc, fmt::format("@{} Your guess '{}' must be exactly 5 letters! ({} letters)", user, *guess, letters));
    co_return true;
  }
  if (!check_cooldown(user, s.irc)) co_return true;

  say("🎯 Wordle guess from {}: {}", user, *guess);
  const auto submitted = wordle::submit_wordle_guess(*guess, user, s.wordle);
  if (!submitted) {
    say("❌ Invalid guess '{}': {}", *guess, submitted.error());
    reply(s.irc, fmt::format("@{} Invalid guess: {}", user, submitted.error()));
    co_return false;
  }
  say("✅ Guess '{}' submitted successfully. Status: {}", *guess, wordle::debug_text(submitted->status));
  if (const auto* won = std::get_if<wordle::Won>(&submitted->status)) {
    auto recording = wordle::record_win(won->winner, s.wordle);
    const auto wins = co_await std::move(recording);
    reply(s.irc, fmt::format("🎉 {} won Word Rush! The word was {}! 🏆 Total wins: {}", won->winner,
                             submitted->target_word, wins));
    auto pendingSendLeaderboardToChat = send_leaderboard_to_chat(s.wordle, s.irc);
    co_await std::move(pendingSendLeaderboardToChat);
    auto pendingStartNextGame = startNextGame(s);
    co_await std::move(pendingStartNextGame);
  } else if (std::holds_alternative<wordle::Lost>(submitted->status)) {
    auto recording = wordle::record_loss(user, s.wordle);
    const auto losses = co_await std::move(recording);
    reply(s.irc, fmt::format("💀 Game Over! The word was: {} | {} made the final wrong guess! (Total losses: {})",
                             submitted->target_word, user, losses));
    auto pendingSendLeaderboardToChat2 = send_leaderboard_to_chat(s.wordle, s.irc);
    co_await std::move(pendingSendLeaderboardToChat2);
    auto pendingSendLoserboardToChat = send_loserboard_to_chat(s.wordle, s.irc);
    co_await std::move(pendingSendLoserboardToChat);
    auto pendingStartNextGame2 = startNextGame(s);
    co_await std::move(pendingStartNextGame2);
  }
  co_return false;
}

std::optional<std::string> moveReply(const std::string& user, const chess::ChessState& state) {
  const auto notation = state.move_history.empty() ? std::string() : state.move_history.back().to_notation();
  const auto& status = state.status;
  if (std::holds_alternative<chess::InProgress>(status))
    return fmt::format("♟️ {} played {}. {}'s turn!", user, notation, chess::debug_text(state.current_turn));
  if (const auto* check = std::get_if<chess::Check>(&status))
    return fmt::format("♟️ {} played {}. CHECK! {}'s turn.", user, notation, chess::debug_text(check->color));
  if (const auto* mate = std::get_if<chess::Checkmate>(&status))
    return fmt::format("♟️ CHECKMATE! {} ({}) wins! 🏆 Great game everyone!", chess::debug_text(mate->winner),
                       mate->winning_user);
  if (std::holds_alternative<chess::Stalemate>(status)) return "♟️ STALEMATE! The game is a draw! 🤝";
  if (std::holds_alternative<chess::Draw>(status)) return "♟️ DRAW! The game ended in a draw! 🤝";
  return std::nullopt;
}

// Step 5: true when the chess trigger matched, which always ends the line.
QCoro::Task<bool> chessMove(const ChatMessage& line, const std::string& loweredMessage, ListenerStates& s) {
  const auto settings = chess::get_chess_settings(s.chess);
  const auto move = restAfter(line, loweredMessage, settings.trigger_command);
  if (!move) co_return false;
  if (!settings.enabled) co_return true;
  const auto& user = line.username;
  if (!chess::is_game_active(s.chess)) {
    reply(s.irc, fmt::format("@{} No chess game in progress! The streamer needs to start a game first.", user));
    co_return true;
  }
  if (move->empty()) {
    reply(s.irc, fmt::format("@{} Usage: {} e2e4 (from square to square)", user, settings.trigger_command));
    co_return true;
  }
  say("♟️ Chess move from {}: {}", user, *move);
  // "random" leaves the turns to whoever moves; otherwise chat plays the other colour.
  if (settings.streamer_color != "random") {
    const auto streamer = settings.streamer_color == "white" ? chess::PieceColor::White : chess::PieceColor::Black;
    if (chess::get_chess_state(s.chess).current_turn == streamer) {
      reply(s.irc, fmt::format("@{} It's the streamer's turn! Chat plays {} pieces.", user,
                               chess::debug_text(chess::opposite(streamer))));
      co_return true;
    }
  }
  const auto played = chess::submit_chess_move(*move, user, s.chess);
  if (!played) {
    say("❌ Invalid chess move '{}': {}", *move, played.error());
    reply(s.irc, fmt::format("@{} Invalid move: {}", user, played.error()));
    co_return true;
  }
  if (auto answer = moveReply(user, *played)) {
    reply(s.irc, std::move(*answer));
  }
  say("✅ Chess move '{}' submitted successfully. Status: {}", *move, chess::debug_text(played->status));
  co_return true;
}

// Step 6: "{trigger} {link}" submits a video; always the line's last step.
QCoro::Task<> watchTogether(const ChatMessage& line, const std::string& loweredMessage, ListenerStates& s) {
  auto settings = watch_together::watch_settings_if_loaded(s.watch);
  if (!settings) {
    auto reading = watch_together::get_watch_settings(s.watch);
    settings = co_await std::move(reading);
  }
  const auto prefix = lowered(settings->trigger_command) + " ";
  const bool matched = loweredMessage.starts_with(prefix);
  say("📺 CHECK: msg='{}' trigger='{}' starts_with={}", loweredMessage, prefix, matched);
  if (!matched) co_return;
  const auto link = restAfter(line, loweredMessage, settings->trigger_command);
  if (!link || link->empty()) co_return;
  const auto& user = line.username;
  say("📺 {} submitted watch URL: {}", user, *link);
  auto adding = watch_together::add_to_queue(s.watch, *link, user, !settings->require_approval);
  const auto added = co_await std::move(adding);
  std::string answer;
  if (!added) {
    say("📺 Error adding to queue: {}", added.error().text);
    answer = fmt::format("@{} Could not add video: {}", user, added.error().text);
  } else if (settings->require_approval) {
    answer = fmt::format("📺 @{} Your video has been added to the queue for approval!", user);
  } else {
    answer = fmt::format("📺 @{} Added to queue! Video ID: {}", user, added->video_id);
  }
  reply(s.irc, std::move(answer));
}

QCoro::Task<> listen(ChatBroadcast::Subscription subscription, ListenerStates states) {
  say("🎯 Chat command listener STARTED - listening for !guess, !watch, and other commands");
  // The watch-together queue is read from its file now, off the event loop, so that lines read its
  // settings without a wait.
  auto warming = watch_together::get_watch_settings(states.watch);
  co_await std::move(warming);
  while (true) {
    auto pendingNext = subscription.next();
    auto next = co_await std::move(pendingNext);
    if (const auto lost = subscription.takeLagged()) say("⚠️ Wordle listener lagged {} messages", lost);
    if (!next) break;
    say("🔔 LISTENER received: '{}' from {}", next->message, next->username);
    // The program's own replies come back on the reading connection: answering them could answer
    // itself without end (a custom command whose reply starts with its own trigger).
    if (take_own_line(states.irc, next->login, next->message)) continue;
    auto routing = route_chat_line(std::move(*next), states);
    co_await std::move(routing);
  }
  say("🎮 Wordle listener stopped (channel closed)");
}

}  // namespace

void spawn_chat_command_listener(ChatBroadcast::Subscription subscription, ListenerStates states) {
  core::spawn(listen(std::move(subscription), states), "chat command listener");
}

QCoro::Task<> route_chat_line(ChatMessage line, ListenerStates states) {
  auto pendingCustomCommands = customCommands(line, states);
  co_await std::move(pendingCustomCommands);
  auto pendingMusicCommand = musicCommand(line, states);
  if (co_await std::move(pendingMusicCommand)) co_return;
  const auto loweredMessage = lowered(line.message);
  auto pendingPollsAndPredictions = pollsAndPredictions(line, loweredMessage, states);
  if (co_await std::move(pendingPollsAndPredictions)) co_return;
  auto pendingWordGame = wordGame(line, loweredMessage, states);
  if (co_await std::move(pendingWordGame)) co_return;
  auto pendingChessMove = chessMove(line, loweredMessage, states);
  if (co_await std::move(pendingChessMove)) co_return;
  auto pendingWatchTogether = watchTogether(line, loweredMessage, states);
  co_await std::move(pendingWatchTogether);
}

bool check_cooldown(const std::string& user_name, SharedState& irc) {
  const auto now = nowSeconds();
  auto [entry, fresh] = irc.USER_COOLDOWNS.try_emplace(user_name, now);
  if (!fresh) {
    const auto elapsed = now > entry->second ? now - entry->second : 0;
    if (elapsed < kGuessCooldownSeconds) {
      say("⏳ {} is on cooldown ({} secs)", user_name, kGuessCooldownSeconds - elapsed);
      return false;
    }
    entry->second = now;
  }
  return true;
}

QCoro::Task<> send_leaderboard_to_chat(wordle::SharedState& wordle, const SharedState& irc) {
  auto reading = wordle::get_leaderboard(wordle);
  const auto board = co_await std::move(reading);
  if (auto line = leaderboard_reply(board)) {
    reply(irc, std::move(*line));
  }
}

QCoro::Task<> send_loserboard_to_chat(wordle::SharedState& wordle, const SharedState& irc) {
  auto reading = wordle::get_loser_board(wordle);
  const auto board = co_await std::move(reading);
  if (auto line = loserboard_reply(board)) {
    reply(irc, std::move(*line));
  }
}

}  // namespace twitch_chat
