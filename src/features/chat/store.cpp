/*
 * Holds the newest chat lines in a bounded queue and copies ranges of it out for readers. Writers
 * append under the mutex, trim from the front and move `revision` on; readers leave with their own
 * copies, so no reference into the queue outlives the lock.
 */
#include "features/chat/store.h"

#include <algorithm>

#include "shell/handle.h"
#include "core/logging.h"

namespace chat {
namespace {

std::vector<ChatMessage> newest(SharedState& chat, std::uint64_t count) {
  auto lines = chat.CHAT_MESSAGES.lock();
  // Capped at what is stored, as a larger count would step back past the beginning of the queue.
  const auto kept = std::min<std::uint64_t>(count, lines->size());
  return {lines->end() - static_cast<std::ptrdiff_t>(kept), lines->end()};
}

}  // namespace

void store_chat_message(SharedState& chat, ChatMessage message) {
  auto log = core::log("chat");
  log->info("💬 [Chat] Storing message from {}: {}", message.username, message.message);
  auto lines = chat.CHAT_MESSAGES.lock();
  lines->push_back(std::move(message));
  log->debug("💬 [Chat] Total stored messages: {}", lines->size());
  while (lines->size() > kStoredMessages) lines->pop_front();
  ++chat.revision;
}

void add_chat_message(const app::Handle& handle, SharedState& chat, ChatMessage message) {
  // Stores a copy, because the line is still needed for the event and for `on_added`. The mutex is
  // free again by then, so a listener may read the store.
  store_chat_message(chat, message);
  handle.emit("chat-message", core::json::write(message));
  if (chat.on_added) chat.on_added(message);
}

ChatOverlayData get_chat_overlay_data(SharedState& chat) {
  ChatOverlayData data;
  data.settings = chat.CHAT_SETTINGS.snapshot();
  data.messages = newest(chat, data.settings.max_messages);
  return data;
}

ChatOverlayData get_chat_overlay_data_since(SharedState& chat, std::string_view id) {
  ChatOverlayData data;
  data.settings = chat.CHAT_SETTINGS.snapshot();
  if (data.settings.max_messages == 0) return data;
  {
    auto lines = chat.CHAT_MESSAGES.lock();
    // Searched from the back, where a polling page's last line usually is.
    const auto at = std::find_if(lines->rbegin(), lines->rend(), [&](const ChatMessage& m) { return m.id == id; });
    if (at != lines->rend()) {
      const auto cursor = at.base() - 1;
      const auto after = static_cast<std::size_t>(lines->end() - at.base());
      data.messages.push_back(*cursor);
      data.messages.insert(data.messages.end(),
                           lines->end() - static_cast<std::ptrdiff_t>(std::min(after, kSinceLines)), lines->end());
      return data;
    }
  }
  // Reached with the mutex released by the block above; `newest` locks it again.
  data.messages = newest(chat, data.settings.max_messages);
  return data;
}

std::vector<ChatMessage> get_chat_messages(std::optional<std::uint64_t> limit, SharedState& chat) {
  return newest(chat, limit.value_or(100));
}

void clear_chat_messages(SharedState& chat) {
  chat.CHAT_MESSAGES.lock()->clear();
  ++chat.revision;
}

}  // namespace chat
