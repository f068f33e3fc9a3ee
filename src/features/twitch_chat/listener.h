#pragma once
// The chat command listener: the one place that answers commands typed into the streamer's Twitch
// chat. It hears every parsed line of the reading connection, one at a time in arrival order, and
// hands it along the record's route (`SharedState::route`), which the application puts together in
// a fixed order: custom commands (which never end a line), the music commands, polls and
// predictions, the word game (a submitted guess goes on), then chess, else watch-together links.
// Each step is its feature's own. Each line's handling is waited for before the next, every
// look-up, request and pause of its own included; its replies go into the sender's outbox in the
// order made, and leave as Twitch's send limit allows without holding up the lines behind. Main
// thread only.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "features/twitch_chat/lines.h"
#include "features/twitch_chat/state.h"

namespace twitch {
struct SharedState;
}

namespace twitch_chat {

// Starts the listener on one subscription of the broadcast; it runs until the broadcast closes,
// after handling what was buffered before the close, or until `irc` goes.
void spawn_chat_command_listener(ChatBroadcast::Subscription subscription, SharedState& irc);

// The whole handling of one line along the route, every wait of its own included; its replies
// are posted.
QCoro::Task<> route_chat_line(ChatMessage line, SharedState& irc);

// A step's reply: into the sender's outbox, in the order made. The line's handling goes on without
// waiting for it to leave, so no viewer's line waits behind Twitch's send limit.
void reply_in_chat(const SharedState& irc, std::string text);

// The message after a trigger matched case-blind, trimmed; nothing when the lowered message does
// not start with the lowered trigger, or when the message as received cannot be cut at the
// trigger's byte length (lower-casing changed a character's length before that point).
std::optional<std::string> rest_after_trigger(const ChatMessage& line, const std::string& loweredMessage,
                                              const std::string& trigger);

// "!poll " and "!predict " lines end here, with one reply; their Helix requests pass the Twitch
// record's limiter.
ChatStep polls_and_predictions_step(SharedState& irc, twitch::SharedState& session);

}  // namespace twitch_chat
