#pragma once
// The streamer's custom chat commands as "chat_commands.json" keeps them and the page sees them.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace chat_commands {

struct ChatCommand {
  std::string id;        // lower-case hyphenated UUID version 4, never changed
  std::string trigger;   // with its leading "!", in the case it was typed; matched without case
  std::string response;  // "{user}" and "{channel}" are filled in when it is sent
  std::string description;
  std::uint32_t cooldown_seconds = 0;       // for everybody; 0: none
  std::uint32_t user_cooldown_seconds = 0;  // per viewer; 0: none
  bool enabled = true;
  std::string created_at;                // RFC 3339, UTC
  std::optional<std::string> last_used;  // RFC 3339, UTC; none until the first answer
  std::uint64_t use_count = 0;
};

struct CommandsData {
  std::vector<ChatCommand> commands;
};

}  // namespace chat_commands

template <>
struct core::json::Record<chat_commands::ChatCommand> {
  using T = chat_commands::ChatCommand;
  static constexpr std::string_view name = "ChatCommand";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("trigger", &T::trigger), field("response", &T::response),
      field("description", &T::description), field("cooldown_seconds", &T::cooldown_seconds),
      field("user_cooldown_seconds", &T::user_cooldown_seconds), field("enabled", &T::enabled),
      field("created_at", &T::created_at), field("last_used", &T::last_used), field("use_count", &T::use_count));
};

template <>
struct core::json::Record<chat_commands::CommandsData> {
  using T = chat_commands::CommandsData;
  static constexpr std::string_view name = "CommandsData";
  static constexpr auto fields = std::make_tuple(field("commands", &T::commands));
};
