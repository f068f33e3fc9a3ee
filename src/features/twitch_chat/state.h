#pragma once
// The Twitch chat module's state record: the reading connection's flags, its channel and the
// broadcast of parsed lines to the chat command listener. Touched only by the commands and tasks
// of the main thread's event loop, so it needs no lock; any member may change across a co_await.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/status_feed.h"
#include "features/twitch_chat/lines.h"
#include "core/async.h"
#include "core/lifetime.h"

namespace app {
struct Handle;
}

namespace twitch_chat {

class IrcLine;
struct ChatSender;

// How far the chat command listener may fall behind before it loses the oldest lines.
inline constexpr std::size_t kBroadcastCapacity = 500;

using ChatBroadcast = core::Broadcast<ChatMessage>;

// One step of the route every line of the chat takes (see listener.h), offered by the feature
// that answers it and put in the route by the application, in the route's order.
struct ChatStep {
  // True when the line ends at this step. `lowered` is the message lower-cased.
  std::function<QCoro::Task<bool>(const ChatMessage& line, const std::string& lowered)> take;
  // Run once as a listener starts, before its first line: what the step reads, read now.
  std::function<QCoro::Task<>()> prepare = {};
};

struct SharedState {
  SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  // Ends the reading connection and retires the sender; the reader, which may be waiting for a
  // line, then finds the record gone and touches nothing of it.
  ~SharedState();

  // The application's handle once a page has connected; lines read before it are only stored.
  const app::Handle* CHAT_APP_HANDLE = nullptr;
  bool CHAT_CONNECTED = false;              // the reading connection is joined and its reader runs
  bool CHAT_CONNECTING = false;             // a connect is under way
  std::optional<std::string> CHAT_CHANNEL;  // lower case, without "#"
  std::shared_ptr<ChatBroadcast> CHAT_SENDER;
  // The sending connection (see send.h): how every line of the program reaches the chat.
  std::shared_ptr<ChatSender> sender;

  // The reading connection whose reader is the current one. A newer connect (or a disconnect)
  // moves the generation on and closes the older connection, so no line is handled twice.
  std::uint64_t generation = 0;
  std::shared_ptr<IrcLine> reading;
  // A reader sees it end when the record goes.
  core::Lifetime lifetime;

  // The chat command listener's route, in order.
  std::vector<ChatStep> route;

  // The chat command listener's word-game cooldown: user name (as written) -> second of that
  // user's last accepted guess on core::clock(). Entries only grow; a listener that finishes its
  // last line after a reconnect shares the map with the new one.
  std::map<std::string, std::uint64_t> USER_COOLDOWNS;

  // The pages' mirrors of the two connections: the reading one as get_chat_status answers it,
  // the sending one as get_chat_bot_status does.
  shell::StatusFeed reading_status{"chat-status-changed"};
  shell::StatusFeed sender_status{"chat-bot-status-changed"};
};

}  // namespace twitch_chat
