#pragma once
// The sending connection to the channel's chat: a second IRC connection, signed in as the bot
// account when a valid one is saved and as the streamer otherwise, kept alive, reconnected when a
// write fails, and the one way to write a line into the chat. Callers of send_chat_message learn
// nothing of the outcome: it is printed and kept in the sender's status for the page.
//
// The sender belongs to the chat's state record, as the chat it speaks into does; what holds it
// past the record (a detached run, a reply still waiting) finds it retired. Main thread only.
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "peers/twitch/irc/connection.h"
#include "peers/twitch/rate_limit.h"
#include "features/twitch_chat/state.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/lifetime.h"
#include "core/result.h"

namespace twitch_chat {

// What the sending connection was last started with, for reconnects.
struct SenderCredentials {
  std::string token;
  std::string nick;  // the login, lower case
  std::string channel;
};

struct ChatSender {
  // The state record whose CHAT_CHANNEL the lines go to, read afresh for every line.
  const SharedState* irc = nullptr;
  // Set when that record goes: tasks still holding this sender end at their next step.
  bool retired = false;

  // Held for the whole of each write, so no two lines ever interleave and a reconnect never
  // swaps the connection under a write.
  core::AsyncMutex writerLock;
  std::shared_ptr<IrcLine> CHAT_WRITER;
  std::optional<SenderCredentials> CHAT_CREDENTIALS;
  bool USING_BOT_ACCOUNT = false;
  bool CHAT_BOT_READY = false;
  std::uint32_t CHAT_BOT_RECONNECT_COUNT = 0;
  std::optional<std::string> CHAT_BOT_LAST_ERROR;

  // Each started sender has its own keep-alive; an older one ends when it sees a newer number.
  std::uint64_t keepalive = 0;

  // Twitch drops lines past its limit without a word. Replies wait here, in the order they were
  // made, and one task at a time takes them out as the window allows: whoever makes a reply never
  // waits for it to leave. At most kOutboxLimit wait; past that the oldest go (counted in
  // `dropped` until the warning that tells of them), never the viewers' lines that made them.
  struct Outgoing {
    std::string text;
    // Set by a caller that waits for its reply; let go once the reply is written or given up.
    std::shared_ptr<core::OneShot<bool>::Sender> done;
  };
  std::deque<Outgoing> outbox;
  std::size_t dropped = 0;
  bool draining = false;
  // When each line of the last window was written.
  std::deque<core::Clock::time_point> recent;

  // The lines written within the last kSendWindow, trimmed, with when: the chat shows them to the
  // reading connection too, and the listener must not take them for a viewer's command.
  std::deque<std::pair<core::Clock::time_point, std::string>> written;

  std::optional<std::string> channel() const;

  // Ends with the retirement: the sender's waits (the keep-alive's, a retry's, the window's) end
  // then, rather than run out after the sender is no longer used.
  core::Lifetime serving;
};

// The page's view of the sending connection.
struct ChatBotStatus {
  bool ready = false;
  std::uint32_t reconnect_count = 0;
  std::optional<std::string> last_error;
};

inline constexpr std::uint32_t kMaxReconnects = 5;
inline constexpr auto kKeepAliveEvery = std::chrono::seconds(60);
inline constexpr auto kBotCheckLimit = std::chrono::seconds(10);
// Twitch's 30 s, and a margin: a line the window frees at exactly 30 s can reach the server a
// hair inside the 30 s after the line it replaces, and be dropped.
inline constexpr auto kSendWindow = std::chrono::milliseconds(30'250);
inline constexpr std::size_t kOutboxLimit = 200;
inline constexpr std::size_t kBotLinesPerWindow = 20;
inline constexpr std::size_t kBroadcasterLinesPerWindow = 100;

// Ends what the sender runs: its tasks stop at their next step and its connection closes. The
// record's own sender is retired as the record goes.
void retire_chat_sender(ChatSender& sender);
// Retires the record's sender and gives the record a fresh one.
void forget_chat_sender_of(SharedState& irc);

// Chooses the account (the saved bot when Twitch accepts its token within 10 s, asked through
// `limiter`, else the streamer), records the credentials and starts the sender task; returns once
// it is started.
QCoro::Task<> spawn_chat_sender(std::string access_token, std::string user_name, std::string channel,
                                const SharedState& irc, std::shared_ptr<twitch::HelixLimiter> limiter);
// A new signed-in connection: PASS, NICK and JOIN written, then at most 500 ms for the server to
// answer the join. Its lines are not read yet: the caller starts the reader once it is in place.
QCoro::Task<core::Result<IrcLine>> create_chat_sender_connection(std::string access_token, std::string nick,
                                                                 std::string channel);
// Replaces the connection with a new one from the stored credentials; true when it is in place.
// At most kMaxReconnects between two resets of the count.
QCoro::Task<bool> reconnect_chat_sender(std::shared_ptr<ChatSender> sender);
// Every 60 s a PING on the connection, reconnecting when it fails or there is none; ends when no
// channel is joined or a newer sender started.
QCoro::Task<> spawn_chat_sender_keepalive(std::shared_ptr<ChatSender> sender, std::uint64_t generation);

// Puts the message at the back of the outbox and returns at once. In its turn it is written into
// the joined channel as one PRIVMSG line or, when longer than Twitch takes, as several; up to five
// attempts per line with reconnects and back-offs.
void post_chat_message(const std::shared_ptr<ChatSender>& sender, std::string text);
// The same, waiting until the message was written, given up, or dropped from a full outbox.
QCoro::Task<> send_chat_message(std::shared_ptr<ChatSender> sender, std::string text);

ChatBotStatus bot_status(const SharedState& irc);
// Tells the pages of the sending side as bot_status() reads now; for changes made outside this file.
void publish_bot_status(const SharedState& irc);
// What a connect of the reading connection came to, as the sending side's last error: without a
// reading connection no sender starts, so its failure is the reason the bot is not there; a
// successful connect clears it.
void keep_connect_outcome(const SharedState& irc, std::optional<std::string> error);

// Whether a chat line from `login` saying `text` is the copy of a line this program wrote within
// the last kSendWindow, as the sending account. Each written line excuses one copy.
bool take_own_line(const SharedState& irc, std::string_view login, std::string_view text);

}  // namespace twitch_chat

template <>
struct core::json::Record<twitch_chat::ChatBotStatus> {
  using T = twitch_chat::ChatBotStatus;
  static constexpr std::string_view name = "ChatBotStatus";
  static constexpr auto fields = std::make_tuple(
      field("ready", &T::ready), field("reconnect_count", &T::reconnect_count), field("last_error", &T::last_error));
};
