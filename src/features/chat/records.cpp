/*
 * Builds a chat line from what a platform's reader knows, adding the identifier, the time and a
 * colour.
 */
#include "features/chat/records.h"

#include <QUuid>

#include <chrono>

#include "core/stamps.h"

namespace chat {

ChatMessage ChatMessage::create(std::string platform, std::string username, std::string message,
                                std::optional<std::string> color) {
  ChatMessage line;
  line.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  line.platform = std::move(platform);
  line.username = std::move(username);
  line.message = std::move(message);
  // Only an absent colour gets the default; an empty string that was passed in is kept as it is.
  line.color = color ? std::move(*color) : std::string(kDefaultColor);
  line.timestamp = core::rfc3339(std::chrono::system_clock::now());
  return line;
}

}  // namespace chat
