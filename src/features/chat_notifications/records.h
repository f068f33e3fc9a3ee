#pragma once
// One queued bubble and the notification settings.
#include <cstdint>
#include <string>

#include "core/json.h"

namespace chat_notifications {

struct NotificationMessage {
  std::string id;  // the chat line's
  std::string platform;
  std::string username;
  std::string message;
  std::string color;
  std::uint64_t timestamp = 0;  // milliseconds since 1970 when it was queued
};

struct ChatNotificationSettings {
  bool enabled = false;
  float duration_secs = 8.0f;     // how long a bubble stays
  std::uint64_t max_visible = 3;  // bubbles at once
  std::uint64_t max_lines = 2;    // lines of a message before it is cut short

  friend bool operator==(const ChatNotificationSettings&, const ChatNotificationSettings&) = default;
};

}  // namespace chat_notifications

template <>
struct core::json::Record<chat_notifications::NotificationMessage> {
  using T = chat_notifications::NotificationMessage;
  static constexpr std::string_view name = "NotificationMessage";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("platform", &T::platform), field("username", &T::username),
                      field("message", &T::message), field("color", &T::color), field("timestamp", &T::timestamp));
};

template <>
struct core::json::Record<chat_notifications::ChatNotificationSettings> {
  using T = chat_notifications::ChatNotificationSettings;
  static constexpr std::string_view name = "ChatNotificationSettings";
  static constexpr auto fields =
      std::make_tuple(field("enabled", &T::enabled), field("duration_secs", &T::duration_secs),
                      field("max_visible", &T::max_visible), withDefault("max_lines", &T::max_lines));
};
