#pragma once
// The store of chat lines from both platforms: the readers hand each line here, the page and the
// overlay's chat page read them back.
#include <cstdint>
#include <optional>
#include <vector>

#include "features/chat/records.h"
#include "features/chat/state.h"

namespace commands {
struct Handle;
}

namespace chat {

// Stores the line, sends it to every page as "chat-message" and offers it to `on_added` (the
// floating notifications). For a reader that has the application's handle.
void add_chat_message(const commands::Handle& handle, SharedState& chat, ChatMessage message);
// Stores the line only: no event, no notification.
void store_chat_message(SharedState& chat, ChatMessage message);
// The settings in memory (the file is not read here) and as many of the newest lines as they say.
ChatOverlayData get_chat_overlay_data(SharedState& chat);

// Commands of the page.
// The newest `limit` lines (100 when absent), oldest first.
std::vector<ChatMessage> get_chat_messages(std::optional<std::uint64_t> limit, SharedState& chat);
void clear_chat_messages(SharedState& chat);

}  // namespace chat
