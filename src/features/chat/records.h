#pragma once
// One chat line of either platform, the display settings of chat, and what the overlay's chat page
// asks for in one answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace chat {

// Twitch's purple, for a sender whose platform gives no colour.
inline constexpr std::string_view kDefaultColor = "#9146FF";

struct ChatMessage {
  std::string id;        // made here, not the platform's own identifier of the line
  std::string platform;  // "twitch" or "youtube"
  std::string username;
  std::string message;
  std::string color;
  std::string timestamp;  // when the record was made, RFC 3339 in UTC
  std::vector<std::string> badges;

  // A fresh identifier and the current time; `color` or the default colour; no badges.
  static ChatMessage create(std::string platform, std::string username, std::string message,
                            std::optional<std::string> color = std::nullopt);
};

struct ChatSettings {
  bool show_timestamps = true;
  bool show_badges = true;
  std::uint32_t font_size = 14;
  std::uint64_t max_messages = 100;  // how many of the newest lines the overlay gets
  std::string overlay_theme = "dark";
  float overlay_opacity = 0.0f;
  std::uint32_t message_max_width = 300;

  friend bool operator==(const ChatSettings&, const ChatSettings&) = default;
};

struct ChatOverlayData {
  std::vector<ChatMessage> messages;  // oldest first
  ChatSettings settings;
};

}  // namespace chat

template <>
struct core::json::Record<chat::ChatMessage> {
  using T = chat::ChatMessage;
  static constexpr std::string_view name = "ChatMessage";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("platform", &T::platform), field("username", &T::username),
                      field("message", &T::message), field("color", &T::color), field("timestamp", &T::timestamp),
                      field("badges", &T::badges));
};

// Every key is required but the last; the settings may also come as an array of the values in
// this order, the last of them optional.
template <>
struct core::json::Record<chat::ChatSettings> {
  using T = chat::ChatSettings;
  static constexpr std::string_view name = "ChatSettings";
  static constexpr auto fields =
      std::make_tuple(field("show_timestamps", &T::show_timestamps), field("show_badges", &T::show_badges),
                      field("font_size", &T::font_size), field("max_messages", &T::max_messages),
                      field("overlay_theme", &T::overlay_theme), field("overlay_opacity", &T::overlay_opacity),
                      withDefault("message_max_width", &T::message_max_width));
  static constexpr ReadPolicy policy = {ArrayForm::TrailingDefaults};
};

template <>
struct core::json::Record<chat::ChatOverlayData> {
  using T = chat::ChatOverlayData;
  static constexpr std::string_view name = "ChatOverlayData";
  static constexpr auto fields = std::make_tuple(field("messages", &T::messages), field("settings", &T::settings));
};
