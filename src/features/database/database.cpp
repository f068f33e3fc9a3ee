/*
 * Writes a voice command as one line of text and answers the module's two calls. Both coroutines
 * finish without awaiting anything and leave the app handle unused; saving sends the command
 * through the text form into the log and reports success.
 */
#include "features/database/database.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/logging.h"

namespace database {

std::string describe(const VoiceCommand& c) {
  std::vector<std::string> phrases;
  // Strings pass through the JSON writer, so a quote inside a phrase is escaped and cannot look
  // like its end.
  for (const auto& p : c.trigger_phrases) phrases.push_back(core::json::dump(core::json::Json(p)));
  return fmt::format(
      "VoiceCommand {{ id: {}, trigger_phrases: [{}], action_type: {}, action_config: {}, enabled: {} }}",
      core::json::dump(core::json::Json(c.id)), fmt::join(phrases, ", "),
      core::json::dump(core::json::Json(c.action_type)), core::json::dump(core::json::Json(c.action_config)),
      c.enabled);
}

// The limit is ignored: asking for 1 still gives two rows.
QCoro::Task<std::vector<ActionHistoryEntry>> get_action_history(std::optional<std::int32_t>, app::Handle&) {
  co_return std::vector<ActionHistoryEntry>{
      {1, "obs", "Scene switch to BRB", "voice", std::nullopt, std::nullopt, "completed", std::nullopt,
       "2024-01-15T12:34:00Z"},
      {2, "hue", "Set lights to 50%", "manual", std::nullopt, std::nullopt, "completed", std::nullopt,
       "2024-01-15T12:33:00Z"},
  };
}

QCoro::Task<bool> save_voice_command(VoiceCommand command, app::Handle&) {
  core::log("database")->info("Saving voice command: {}", describe(command));
  co_return true;
}

}  // namespace database
