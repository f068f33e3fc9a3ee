#pragma once
// This module's step of the chat command listener's route (twitch_chat/listener.h): a line that
// starts with the game's trigger is a guess. A word of other than five letters, a guess inside
// the user's cooldown and an empty guess end the line there; a submitted guess, taken or refused
// by the game, goes on. A won or lost game posts the boards and starts the next game after a
// pause. Also the page's command that starts a game with an announcement in chat.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/twitch_chat/state.h"
#include "features/wordle/records.h"

namespace wordle {

struct SharedState;

twitch_chat::ChatStep word_game_step(SharedState& wordle, twitch_chat::SharedState& irc);

// Seconds a user waits between two word-game guesses that count.
inline constexpr std::uint64_t kGuessCooldownSeconds = 5;
// Whether the user's guess may go ahead now; an allowed guess starts the user's wait.
bool check_cooldown(const std::string& user_name, twitch_chat::SharedState& irc);

// "🏆 Leaderboard: …" and "💩 Biggest Losers: …" of the first five entries, with their own ranks;
// nothing for an empty board, which is not posted.
std::optional<std::string> leaderboard_reply(const std::vector<LeaderboardEntry>& board);
std::optional<std::string> loserboard_reply(const std::vector<LoserEntry>& board);
// The winners' and losers' lines, posted when the board has entries.
QCoro::Task<> send_leaderboard_to_chat(SharedState& wordle, const twitch_chat::SharedState& irc);
QCoro::Task<> send_loserboard_to_chat(SharedState& wordle, const twitch_chat::SharedState& irc);

// The page's command: a new game, announced in the chat.
QCoro::Task<WordleState> start_wordle_game_with_announcement(SharedState& wordle, twitch_chat::SharedState& irc);

}  // namespace wordle
