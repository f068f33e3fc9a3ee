#pragma once
// The store of chat lines from both platforms: the readers hand each line here, the page and the
// overlay's chat page read them back.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "features/chat/records.h"
#include "features/chat/state.h"

namespace app {
struct Handle;
}

namespace chat {

// Stores the line, sends it to every page as "chat-message" and offers it to `on_added` (the
// floating notifications). For a reader that has the application's handle.
void add_chat_message(const app::Handle& handle, SharedState& chat, ChatMessage message);
// Stores the line only: no event, no notification.
void store_chat_message(SharedState& chat, ChatMessage message);
// The settings in memory (the file is not read here) and as many of the newest lines as they say.
ChatOverlayData get_chat_overlay_data(SharedState& chat);
// What a page that already has the line `id` is missing: that line and, of the lines after it, the
// newest `kSinceLines`, with the settings. The line itself comes first so that an answer is empty
// only when the store is, as a page clears on an empty list. An id no longer stored (cleared, or
// aged out) answers as get_chat_overlay_data does; so does a `max_messages` of 0.
inline constexpr std::size_t kSinceLines = 200;
ChatOverlayData get_chat_overlay_data_since(SharedState& chat, std::string_view id);

// Commands of the page.
// The newest `limit` lines (100 when absent), oldest first.
std::vector<ChatMessage> get_chat_messages(std::optional<std::uint64_t> limit, SharedState& chat);
void clear_chat_messages(SharedState& chat);

}  // namespace chat
