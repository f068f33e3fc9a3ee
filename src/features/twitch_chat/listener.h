#pragma once
// The chat command listener: the one place that answers commands typed into the streamer's Twitch
// chat. It hears every parsed line of the reading connection, one at a time in arrival order, and
// hands it along a fixed route: custom commands (which never end a line), the music commands,
// polls and predictions, the word game (a submitted guess goes on), then chess, else watch-together
// links. Each line's handling is waited for before the next, every look-up, request and pause of
// its own included; its replies go into the sender's outbox in the order made, and leave as
// Twitch's send limit allows without holding up the lines behind. Main thread only.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <string>

#include "features/twitch_chat/lines.h"
#include "features/twitch_chat/state.h"

namespace chat_commands {
struct SharedState;
}
namespace chess {
struct SharedState;
}
namespace music {
struct SharedState;
}
namespace twitch {
class HelixLimiter;
}
namespace wordle {
struct SharedState;
}
namespace watch_together {
struct State;
}

namespace twitch_chat {

// The records the route reads and changes; they outlive every listener.
struct ListenerStates {
  SharedState& irc;  // the word game's cooldowns
  chat_commands::SharedState& commands;
  wordle::SharedState& wordle;
  chess::SharedState& chess;
  music::SharedState& music;
  watch_together::State& watch;
  // The Twitch record's: polls and predictions started from the chat pass it.
  std::shared_ptr<twitch::HelixLimiter> helix;
};

// Starts the listener on one subscription of the broadcast; it runs until the broadcast closes,
// after handling what was buffered before the close.
void spawn_chat_command_listener(ChatBroadcast::Subscription subscription, ListenerStates states);

// The whole handling of one line, every wait of its own included; its replies are posted.
QCoro::Task<> route_chat_line(ChatMessage line, ListenerStates states);

// Seconds a user waits between two word-game guesses that count.
inline constexpr std::uint64_t kGuessCooldownSeconds = 5;
// Whether the user's guess may go ahead now; an allowed guess starts the user's wait.
bool check_cooldown(const std::string& user_name, SharedState& irc);

// The winners' and losers' lines, posted when the board has entries.
QCoro::Task<> send_leaderboard_to_chat(wordle::SharedState& wordle, const SharedState& irc);
QCoro::Task<> send_loserboard_to_chat(wordle::SharedState& wordle, const SharedState& irc);

}  // namespace twitch_chat
