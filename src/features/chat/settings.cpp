/*
 * Moves the display settings between memory and their file. Both functions first take a turn on
 * settings_file_turns and hold it across the file work and the replacement in memory, then move
 * `revision` on so that polling readers notice.
 */
#include "features/chat/settings.h"

#include <fmt/format.h>

#include "peers/storage.h"
#include "core/off_thread.h"

namespace chat {
namespace {

constexpr std::string_view kFile = "chat_settings.json";

// The values a record keeps until the file's or the page's replace them.
bool stillDefault(const ChatSettings& s) {
  const ChatSettings defaults;
  return s.font_size == defaults.font_size && s.message_max_width == defaults.message_max_width &&
         s.overlay_opacity == defaults.overlay_opacity;
}

}  // namespace

QCoro::Task<ChatSettings> get_chat_settings(SharedState& chat) {
  auto pendingTurn = chat.settings_file_turns.lock();
  auto turn = co_await std::move(pendingTurn);
  // Tested after the turn is taken, so a save that came earlier is already in memory. A missing or
  // unreadable file gives the defaults again, and the next call then reads it once more.
  if (chat.CHAT_SETTINGS.with(stillDefault)) {
    auto read = core::offThread([] { return storage::read_data_file<ChatSettings>(kFile).value_or(ChatSettings{}); });
    auto saved = co_await std::move(read);
    *chat.CHAT_SETTINGS.lock() = std::move(saved);
    ++chat.revision;
  }
  co_return chat.CHAT_SETTINGS.snapshot();
}

QCoro::Task<core::Result<>> save_chat_settings(ChatSettings settings, SharedState& chat) {
  auto pendingTurn2 = chat.settings_file_turns.lock();
  auto turn = co_await std::move(pendingTurn2);
  // The writer gets its own copy, since `settings` is moved into memory afterwards.
  auto write = core::offThread([settings] { return storage::write_data_file(kFile, settings); });
  auto written = co_await std::move(write);
  *chat.CHAT_SETTINGS.lock() = std::move(settings);
  ++chat.revision;
  if (!written) co_return core::fail(fmt::format("Failed to save chat settings: {}", written.error()));
  co_return core::Result<>{};
}

}  // namespace chat
