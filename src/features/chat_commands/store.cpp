/*
 * Keeps the custom chat commands in one JSON file and answers the page's list, add, update and
 * delete calls. Add, update and delete build an edit, which change_commands runs on the loaded
 * list and saves when it succeeds. After a successful save the copy in SharedState is dropped, so
 * the matcher picks up the new list at its next look; a failed change returns its error before
 * that and leaves the copy alone. Listing goes to the file, not to that copy.
 */
#include "features/chat_commands/store.h"

#include <QUuid>

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "core/keyed_list.h"
#include "core/folders.h"
#include "core/logging.h"
#include "core/stamps.h"

namespace chat_commands {
namespace {

constexpr std::string_view kFileName = "chat_commands.json";

auto logger() { return core::log("chat_commands"); }

using CommandsFile = keyed_list::File<CommandsData>;

// A file that does not parse is logged and read as an empty list; the file's content check below
// keeps a save from writing over it.
core::Result<CommandsData> parse(const std::string& text, const CommandsFile::Rewrite&) {
  auto data = core::json::readFile<CommandsData>(text);
  if (!data) {
    logger()->error("[ChatCommands] Failed to parse commands file: {}", data.error());
    return CommandsData{};
  }
  return data;
}

// The same reading as the loader's, so a file the loader took for empty is always set aside.
core::Result<> holdsCommands(std::string_view bytes) {
  if (auto data = core::json::readFile<CommandsData>(bytes); !data) return core::fail(data.error());
  return {};
}

CommandsFile& file() {
  static CommandsFile file(kFileName, "commands file", &parse,
                           {.folder = &core::folders::homeData, .check = &holdsCommands});
  return file;
}

// Turns a failed read into an empty list, so callers cannot tell it from a file without commands;
// a change therefore goes through change_commands, not through this list.
std::vector<ChatCommand> listOrEmpty(core::Result<CommandsData> loaded) {
  if (!loaded) {
    // Only a read fails here; a parse error was logged and read as empty.
    logger()->error("[ChatCommands] {}", loaded.error());
    return {};
  }
  return std::move(loaded->commands);
}

void logSaved(std::size_t count) {
  logger()->info("[ChatCommands] Saved {} commands to \"{}\"", count, get_commands_file_path().string());
}

std::vector<ChatCommand>::iterator findFirst(std::vector<ChatCommand>& commands, const std::string& id) {
  return std::find_if(commands.begin(), commands.end(), [&](const ChatCommand& c) { return c.id == id; });
}

auto notFound(const std::string& id) {
  return core::fail(core::ErrorKind::NotFound, fmt::format("Command not found: {}", id));
}

}  // namespace

// So "hello" becomes "!hello", "!hello" stays, and an empty trigger becomes a lone "!". A leading
// blank hides the mark: " !hi" becomes "! !hi".
std::string normalise_trigger(std::string trigger) {
  if (trigger.starts_with('!')) return trigger;
  return fmt::format("!{}", trigger);
}

std::filesystem::path get_commands_file_path() { return core::folders::homeData() / kFileName; }

std::vector<ChatCommand> load_commands_from_file() { return listOrEmpty(file().load()); }

// Replaces the whole list without merging and leaves COMMANDS_CACHE as it is, so a caller with a
// SharedState has to invalidate it.
core::Result<> save_commands_to_file(const std::vector<ChatCommand>& commands) {
  if (auto saved = file().save(CommandsData{commands}); !saved) return saved;
  logSaved(commands.size());
  return {};
}

void invalidate_cache(SharedState& state) {
  state.COMMANDS_CACHE.lock()->reset();
  core::say("🔄 [ChatCommands] Cache invalidated - next check will reload from disk");
}

QCoro::Task<std::vector<ChatCommand>> read_commands() {
  auto read = file().get();
  co_return listOrEmpty(co_await std::move(read));
}

// The edit sees just the vector inside the loaded record. It runs off the event loop, so what it
// captures by reference must stay alive until the task has ended.
QCoro::Task<core::Result<std::vector<ChatCommand>>> change_commands(Edit edit) {
  auto task = file().change([edit = std::move(edit)](CommandsData& data) { return edit(data.commands); });
  auto changed = co_await std::move(task);
  if (!changed) co_return core::fail(changed.error());
  logSaved(changed->commands.size());
  co_return std::move(changed->commands);
}

QCoro::Task<std::vector<ChatCommand>> get_chat_commands() { return read_commands(); }

QCoro::Task<core::Result<ChatCommand>> add_chat_command(std::string trigger, std::string response,
                                                        std::string description, std::uint32_t cooldownSeconds,
                                                        std::uint32_t userCooldownSeconds, SharedState& state) {
  ChatCommand command;
  command.trigger = normalise_trigger(std::move(trigger));
  command.response = std::move(response);
  command.description = std::move(description);
  command.cooldown_seconds = cooldownSeconds;
  command.user_cooldown_seconds = userCooldownSeconds;
  command.enabled = true;
  command.created_at = core::rfc3339(std::chrono::system_clock::now());
  // QUuid writes braces by default; leaving them out gives the 36-character form the ids have in
  // the file.
  command.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();

  auto change = change_commands([command](std::vector<ChatCommand>& commands) -> core::Result<> {
    commands.push_back(command);
    return {};
  });
  if (auto saved = co_await std::move(change); !saved) co_return core::fail(saved.error());
  // Comes after the save: cleared earlier, the cache could be refilled from the old file by a chat
  // line arriving during the write.
  invalidate_cache(state);
  core::say(fmt::format("✅ [ChatCommands] Added new command: {} -> {}", command.trigger, command.response));
  co_return command;
}

QCoro::Task<core::Result<ChatCommand>> update_chat_command(std::string id, std::string trigger, std::string response,
                                                           std::string description, std::uint32_t cooldownSeconds,
                                                           std::uint32_t userCooldownSeconds, bool enabled,
                                                           SharedState& state) {
  ChatCommand changed;
  // The references hold because the parameters and `changed` live in this coroutine's frame, which
  // waits for the edit below. The id, created_at, last_used and use_count stay as the file has
  // them.
  auto change = change_commands([&](std::vector<ChatCommand>& commands) -> core::Result<> {
    auto it = findFirst(commands, id);
    if (it == commands.end()) return notFound(id);
    it->trigger = normalise_trigger(trigger);
    it->response = response;
    it->description = description;
    it->cooldown_seconds = cooldownSeconds;
    it->user_cooldown_seconds = userCooldownSeconds;
    it->enabled = enabled;
    // Copied inside the edit, as the iterator points into a list this function does not own; the
    // reply then carries the stored dates and count too.
    changed = *it;
    return {};
  });
  if (auto saved = co_await std::move(change); !saved) co_return core::fail(saved.error());
  invalidate_cache(state);
  logger()->info("[ChatCommands] Updated command: {}", changed.trigger);
  co_return changed;
}

QCoro::Task<core::Result<>> delete_chat_command(std::string id, SharedState& state) {
  auto change = change_commands([&](std::vector<ChatCommand>& commands) -> core::Result<> {
    // std::erase_if returns how many it removed: 0 means an unknown id, so deleting the same
    // command twice answers NotFound the second time.
    if (std::erase_if(commands, [&](const ChatCommand& c) { return c.id == id; }) == 0) return notFound(id);
    return {};
  });
  if (auto saved = co_await std::move(change); !saved) co_return core::fail(saved.error());
  invalidate_cache(state);
  logger()->info("[ChatCommands] Deleted command: {}", id);
  co_return core::Result<>{};
}

}  // namespace chat_commands
