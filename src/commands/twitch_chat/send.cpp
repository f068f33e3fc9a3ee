#include "commands/twitch_chat/send.h"

#include <utility>

#include "core/logging.h"

namespace twitch_chat {
namespace {

ChatWriter& writer() {
  static ChatWriter installed;
  return installed;
}

}  // namespace

void set_chat_writer(ChatWriter writer_fn) { writer() = std::move(writer_fn); }

QCoro::Task<> send_chat_message(std::string text) {
  // A copy, so that a writer replaced while this line is on its way stays alive until it is sent.
  auto write = writer();
  if (!write) {
    core::log("twitch_chat")->warn("[Chat] Not connected to chat, message not sent: {}", text);
    co_return;
  }
  auto sending = write(std::move(text));
  co_await std::move(sending);
}

}  // namespace twitch_chat
