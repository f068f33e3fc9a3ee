#pragma once
// The chat module's state record: the newest lines of both platforms, in memory only, and the
// display settings in memory. Each has its own plain mutex, held only to copy, append, trim or
// replace, never two at once; the lines are stored by the platforms' readers, read by the page and
// the overlay server's thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>

#include "features/chat/records.h"
#include "core/async.h"
#include "core/guarded.h"

namespace chat {

// The lines kept; older ones leave as new ones come.
inline constexpr std::size_t kStoredMessages = 500;

struct SharedState {
  core::Guarded<std::deque<ChatMessage>> CHAT_MESSAGES;
  core::Guarded<ChatSettings> CHAT_SETTINGS;
  // Moves on after every change to the lines or the settings, so a reader polled many times a
  // second (the overlay's chat page) can keep what it built until something changed.
  std::atomic<std::uint64_t> revision{0};
  // The settings file's reads and writes, one at a time in call order, each with its replacement
  // of the settings in memory, so the two never disagree about which call came last.
  core::AsyncMutex settings_file_turns;
  // Told of every added line, on the event loop: the floating notifications, which sit above this
  // module, are offered the line through it. Set once by the application before any reader runs.
  std::function<void(const ChatMessage&)> on_added;
};

}  // namespace chat
