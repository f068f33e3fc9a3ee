/*
 * Defines the records for past actions and voice commands, the coroutine calls that hand them
 * over, and the field tables that give each record its JSON form. The calls work on the plain
 * structs; the tables tie each member to its JSON key.
 */
#pragma once
// Action history and voice-command saving. Neither keeps anything yet: the history answers two
// fixed example rows and a saved voice command is only logged.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/handle.h"
#include "core/json.h"

namespace database {

struct ActionHistoryEntry {
  std::int64_t id = 0;
  std::string action_type;
  std::string action_name;
  std::string triggered_by;
  // Empty in both rows that get_action_history returns, as are the user name and error message.
  std::optional<std::string> user_id;
  std::optional<std::string> user_name;
  std::string status;
  std::optional<std::string> error_message;
  // Kept as text, not as a time value, in the form "2024-01-15T12:34:00Z".
  std::string created_at;
};

struct VoiceCommand {
  std::string id;
  std::vector<std::string> trigger_phrases;
  std::string action_type;
  std::string action_config;
  bool enabled = false;
};

// "VoiceCommand { id: "a", trigger_phrases: ["b"], ... }"
std::string describe(const VoiceCommand& command);

QCoro::Task<std::vector<ActionHistoryEntry>> get_action_history(std::optional<std::int32_t> limit, app::Handle& state);
// The command is taken by value, so the coroutine owns its copy and does not depend on the
// caller's object.
QCoro::Task<bool> save_voice_command(VoiceCommand command, app::Handle& state);

}  // namespace database

template <>
struct core::json::Record<database::ActionHistoryEntry> {
  using T = database::ActionHistoryEntry;
  static constexpr std::string_view name = "ActionHistoryEntry";
  // A member added to the struct needs an entry here as well to be part of the JSON form.
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("action_type", &T::action_type), field("action_name", &T::action_name),
      field("triggered_by", &T::triggered_by), field("user_id", &T::user_id), field("user_name", &T::user_name),
      field("status", &T::status), field("error_message", &T::error_message), field("created_at", &T::created_at));
};

template <>
struct core::json::Record<database::VoiceCommand> {
  using T = database::VoiceCommand;
  static constexpr std::string_view name = "VoiceCommand";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("trigger_phrases", &T::trigger_phrases), field("action_type", &T::action_type),
      field("action_config", &T::action_config), field("enabled", &T::enabled));
};
