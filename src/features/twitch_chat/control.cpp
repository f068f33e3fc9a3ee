#include "features/twitch_chat/control.h"

#include <chrono>

#include <fmt/format.h>

#include "peers/twitch/irc/connection.h"
#include "features/twitch_chat/reader.h"
#include "core/clock.h"
#include "core/logging.h"

namespace twitch_chat {

namespace {

using namespace std::chrono_literals;

auto logger() { return core::log("twitch_chat"); }

}  // namespace

QCoro::Task<ChatBotStatus> get_chat_bot_status(SharedState& irc) { co_return bot_status(irc); }

QCoro::Task<bool> disconnect_twitch_chat(SharedState& irc) {
  if (auto broadcast = std::exchange(irc.CHAT_SENDER, nullptr)) broadcast->close();  // ends the listener
  irc.CHAT_CONNECTED = false;
  // The reading connection goes too: left running, the next connect would add a second reader and
  // every line would be handled twice.
  ++irc.generation;
  if (auto reading = std::exchange(irc.reading, nullptr)) reading->close();
  {
    auto sender = irc.sender;
    // Replies still waiting for the send limit were for the chat that ends here: without a
    // channel each would only wait out its back-offs before the next connection's could go.
    sender->outbox.clear();
    auto pendingSlot = sender->writerLock.lock();
    auto slot = co_await std::move(pendingSlot);
    if (auto writer = std::exchange(sender->CHAT_WRITER, nullptr)) writer->close();
  }
  irc.CHAT_CHANNEL.reset();
  publish_chat_status(irc);
  core::say("🔌 Twitch chat disconnected");
  co_return true;
}

QCoro::Task<> set_chat_app_handle(SharedState& irc, app::Handle& handle) {
  core::say("💬 [Aggregated] App handle set from Chat page");
  irc.CHAT_APP_HANDLE = &handle;
  co_return;
}

QCoro::Task<core::Result<bool>> reconnect_chat_sender_with_bot(SharedState& irc, twitch::SharedState& session) {
  const auto channel = irc.CHAT_CHANNEL;
  if (!channel) {
    logger()->info("[Chat] No chat channel connected, skipping sender reconnect");
    co_return false;
  }
  auto [token, userName] = session.with([](twitch::State& s) { return std::pair(s.access_token, s.user_name); });
  if (!token) co_return core::fail(core::ErrorKind::NotConnected, "Not authenticated");
  if (!userName) co_return core::fail(core::ErrorKind::NotConnected, "No username");
  logger()->info("[Chat] Reconnecting chat sender to check for bot account...");
  auto sender = irc.sender;
  {
    auto pendingSlot2 = sender->writerLock.lock();
    auto slot = co_await std::move(pendingSlot2);
    if (auto writer = std::exchange(sender->CHAT_WRITER, nullptr)) writer->close();
  }
  sender->CHAT_BOT_READY = false;
  publish_bot_status(irc);
  // The streamer's own nick is the channel: the signed-in name may be a display name in other
  // letters, which is no login.
  auto spawning = spawn_chat_sender(*token, *channel, *channel, irc, session.helix_limiter);
  co_await std::move(spawning);
  auto pendingSleep = core::clock().sleep(1s);
  co_await std::move(pendingSleep);
  const auto now = irc.sender;
  logger()->info("[Chat] Sender reconnected - ready: {}, using_bot: {}", now->CHAT_BOT_READY, now->USING_BOT_ACCOUNT);
  co_return now->CHAT_BOT_READY;
}

}  // namespace twitch_chat
