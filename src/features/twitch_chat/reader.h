#pragma once
// The reading connection to the channel's Twitch chat: the connect and status commands and the
// reader that turns every chat line into a record on the broadcast and a line in the chat store.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <string_view>

#include "peers/twitch/state.h"
#include "features/twitch_chat/state.h"
#include "core/json.h"
#include "core/result.h"

namespace chat {
struct SharedState;
}
namespace chat_notifications {
struct SharedState;
}

namespace twitch_chat {

struct ChatStatus {
  bool connected = false;
  std::optional<std::string> channel;
};

// Where the reader hands the lines it reads.
struct LineSinks {
  SharedState& irc;
  chat::SharedState& chat;
  chat_notifications::SharedState& notifications;
};

// Tells the pages of the reading connection as get_chat_status would answer now.
void publish_chat_status(const SharedState& irc);

// The reader's print of every line it reads: "📨 IRC: " and the line trimmed, nothing for a blank one.
void show_irc_line(std::string_view raw);

// The reader's handling of one line that is not a PING: parsed, printed, published on the
// broadcast (a "/me" line excepted) and stored (with "chat-message" and a notification once a handle is known).
void handle_chat_line(LineSinks& sinks, std::string_view line);

// Commands of the page.
QCoro::Task<core::Result<ChatStatus>> connect_twitch_chat(SharedState& irc, twitch::SharedState& session,
                                                          chat::SharedState& chat,
                                                          chat_notifications::SharedState& notifications,
                                                          app::Handle& handle);
QCoro::Task<ChatStatus> get_chat_status(SharedState& irc);

}  // namespace twitch_chat

template <>
struct core::json::Record<twitch_chat::ChatStatus> {
  using T = twitch_chat::ChatStatus;
  static constexpr std::string_view name = "ChatStatus";
  static constexpr auto fields = std::make_tuple(field("connected", &T::connected), field("channel", &T::channel));
};
