#pragma once
// Answers Twitch chat lines with the streamer's custom commands. The chat command listener calls
// check_command for every line, first, and sends each reply in order; the cooldown stamps and the
// usage counts are this module's business.
#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "features/chat_commands/state.h"
#include "core/lifetime.h"

namespace chat_commands {

struct CommandReply {
  std::string text;  // the response with "{user}" and "{channel}" filled in
  std::string id;    // the command that answered
};

// The replies of every enabled command whose trigger is the line, or the line's start followed by a
// space (case ignored), and that neither its global nor the viewer's cooldown holds back; in list
// order. Each answer stamps both cooldowns and starts a usage recorder that nobody waits for.
// Never fails. From the event loop.
QCoro::Task<std::vector<CommandReply>> check_command(std::string message, std::string user_name, SharedState& state);

// Counts one answer of the command in the file (use count one higher, last used now) and makes the
// next chat line read the file again. A command no longer in the file is not written; a failed save
// is dropped. From the event loop; runs in turn with the file's other changes. Spawned after an
// answer, so it keeps the record: one gone meanwhile is not touched.
QCoro::Task<> record_command_use(std::string id, core::Kept<SharedState> kept);

}  // namespace chat_commands
