#pragma once
// The file "chat_commands.json" in the hidden home folder and the page's commands on it.
//
// The file has one lock: every load-change-save (the page's commands and the usage recorder's
// counts) runs whole off the event loop under it, and those started from the event loop run in the
// order they were started, so no change undoes another or revives a deleted command. A missing,
// unreadable or unparsable file reads as an empty list (the last two logged); a change that then
// saves sets the damaged file aside before writing its place.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "features/chat_commands/records.h"
#include "features/chat_commands/state.h"
#include "core/result.h"

namespace chat_commands {

// "!" in front of a trigger that does not start with one; case and blanks stay as they are.
std::string normalise_trigger(std::string trigger);

// home/.corvuline/chat_commands.json; creates nothing.
std::filesystem::path get_commands_file_path();

// These two block on the disk and the file's lock: off the event loop only.
std::vector<ChatCommand> load_commands_from_file();
core::Result<> save_commands_to_file(const std::vector<ChatCommand>& commands);

// The next chat line reads the file again.
void invalidate_cache(SharedState& state);

// From the event loop: the list as load_commands_from_file gives it, read in turn with the changes.
QCoro::Task<std::vector<ChatCommand>> read_commands();

// From the event loop: one load-change-save in turn. An edit's error is answered and nothing is
// written; otherwise the saved list, or the save's error.
using Edit = std::function<core::Result<>(std::vector<ChatCommand>& commands)>;
QCoro::Task<core::Result<std::vector<ChatCommand>>> change_commands(Edit edit);

// ---- commands --------------------------------------------------------------------------------

QCoro::Task<std::vector<ChatCommand>> get_chat_commands();
QCoro::Task<core::Result<ChatCommand>> add_chat_command(std::string trigger, std::string response,
                                                        std::string description, std::uint32_t cooldownSeconds,
                                                        std::uint32_t userCooldownSeconds, SharedState& state);
QCoro::Task<core::Result<ChatCommand>> update_chat_command(std::string id, std::string trigger, std::string response,
                                                           std::string description, std::uint32_t cooldownSeconds,
                                                           std::uint32_t userCooldownSeconds, bool enabled,
                                                           SharedState& state);
QCoro::Task<core::Result<>> delete_chat_command(std::string id, SharedState& state);

}  // namespace chat_commands
