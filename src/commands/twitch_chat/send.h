#pragma once
// The one way to write a line into the channel's chat. The caller learns nothing of the outcome:
// a line that cannot be sent is reported here, in the log, and never fails the caller.
//
// The chat-sending connection installs its writer with `set_chat_writer`; until one is installed
// a line is logged as not sent and dropped.
#include <QCoro/QCoroTask>

#include <functional>
#include <string>

namespace twitch_chat {

using ChatWriter = std::function<QCoro::Task<>(std::string line)>;

// Replaces the writer (an empty function removes it). Call from the event loop.
void set_chat_writer(ChatWriter writer);

QCoro::Task<> send_chat_message(std::string text);

}  // namespace twitch_chat
