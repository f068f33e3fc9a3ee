/*
 * Finds the custom commands that a chat line triggers and builds their replies. check_command
 * works on a copy of the cached list, filling the cache from disk when it is unset, and passes
 * each matching command through the global and then the viewer's cooldown. An answer stamps both
 * and spawns record_command_use, which updates the file and drops the cache, so the next line
 * loads the new counts.
 */
#include "features/chat_commands/matcher.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "features/chat_commands/store.h"
#include "features/settings/saved_settings.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "core/stamps.h"

namespace chat_commands {
namespace {

auto logger() { return core::log("chat_commands"); }

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// Both texts must already be lowered. The trigger has to end at a word boundary: "!hi" matches
// "!hi" and "!hi there" but not "!high". The size test keeps the index inside the line.
bool matches(const std::string& line, const std::string& trigger) {
  return line == trigger || (line.size() > trigger.size() && line.starts_with(trigger) && line[trigger.size()] == ' ');
}

std::uint64_t nowSeconds() {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(core::clock().now().time_since_epoch());
  // A clock before the epoch counts as 0 instead of wrapping to a huge unsigned number.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, since.count()));
}

// The seconds the cooldown still holds the key back, when it does. A stamp later than now gives a
// huge elapsed time: a clock set back never holds a command.
template <class Key>
std::optional<std::uint64_t> heldFor(core::Guarded<std::map<Key, std::uint64_t>>& stamps, const Key& key,
                                     std::uint64_t now, std::uint32_t cooldown) {
  return stamps.with([&](std::map<Key, std::uint64_t>& map) -> std::optional<std::uint64_t> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    // Stamped at 100 with a cooldown of 10, a try at 103 has 3 elapsed and 7 left; at 110 it is
    // free. A cooldown of 0 holds nothing back.
    const std::uint64_t elapsed = now - it->second;
    if (elapsed >= cooldown) return std::nullopt;
    return cooldown - elapsed;
  });
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again and the loop ends.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The broadcaster's stored login name, else "channel". Read without the credential store: only the
// name is wanted.
QCoro::Task<std::string> channelName() {
  auto read = core::offThread([] { return settings::get_saved_settings(); });
  auto saved = co_await std::move(read);
  if (saved && saved->twitch) co_return saved->twitch->user_name;
  co_return std::string("channel");
}

}  // namespace

QCoro::Task<std::vector<CommandReply>> check_command(std::string message, std::string user_name, SharedState& state) {
  // A copy, so the loop below is unaffected when the cache is replaced or dropped during a wait.
  // An empty list that was loaded still counts as a hit; only an unset cache leads to a read.
  auto commands = state.COMMANDS_CACHE.snapshot();
  if (!commands) {
    core::say("📂 [ChatCommands] Loading commands from disk (cache miss)");
    auto read = read_commands();
    commands = co_await std::move(read);
    core::say(fmt::format("📂 [ChatCommands] Loaded {} commands into cache", commands->size()));
    *state.COMMANDS_CACHE.lock() = *commands;
  }

  const auto line = lowered(message);
  const auto viewer = lowered(user_name);
  // Looked up when the first command answers and reused for the rest, so a line that triggers
  // nothing costs no settings read.
  std::optional<std::string> channel;
  std::vector<CommandReply> replies;
  for (const auto& command : *commands) {
    if (!command.enabled || !matches(line, lowered(command.trigger))) continue;

    // Both cooldowns are checked before either is stamped, so a refused try does not lengthen the
    // wait. The stamps are set before the channel name is awaited, so another line handled during
    // that wait already finds the command on cooldown.
    const auto now = nowSeconds();
    if (auto left = heldFor(state.GLOBAL_COOLDOWNS, command.id, now, command.cooldown_seconds)) {
      core::say(fmt::format("⏳ [ChatCommands] {} on global cooldown ({}s remaining)", command.trigger, *left));
      continue;
    }
    // Keyed by command and lowered name, so a viewer's cooldown on one command leaves the others
    // free, and spelling the name in another case makes no difference.
    const auto viewerKey = std::pair(command.id, viewer);
    if (auto left = heldFor(state.USER_COOLDOWNS, viewerKey, now, command.user_cooldown_seconds)) {
      core::say(fmt::format("⏳ [ChatCommands] {} on user cooldown for {} ({}s remaining)", command.trigger, user_name,
                            *left));
      continue;
    }
    (*state.GLOBAL_COOLDOWNS.lock())[command.id] = now;
    (*state.USER_COOLDOWNS.lock())[viewerKey] = now;

    core::spawn(record_command_use(command.id, core::keep(state)), "chat command usage");

    if (!channel) {
      auto name = channelName();
      channel = co_await std::move(name);
    }
    std::string reply = command.response;
    replaceAll(reply, "{user}", user_name);
    replaceAll(reply, "{channel}", *channel);
    logger()->info("[ChatCommands] Triggered {} by {}", command.trigger, user_name);
    replies.push_back({std::move(reply), command.id});
  }
  co_return replies;
}

QCoro::Task<> record_command_use(std::string id, core::Kept<SharedState> kept) {
  auto change = change_commands([id](std::vector<ChatCommand>& commands) -> core::Result<> {
    auto it = std::find_if(commands.begin(), commands.end(), [&](const ChatCommand& c) { return c.id == id; });
    // Deleted since it answered: nothing to count, nothing to write.
    if (it == commands.end()) return core::fail(core::ErrorKind::NotFound, "no such command");
    ++it->use_count;
    it->last_used = core::rfc3339(std::chrono::system_clock::now());
    return {};
  });
  // Only a missing command returns early. After any other failure the cache is still dropped, so
  // the next line goes by what the file holds.
  if (auto counted = co_await std::move(change); !counted && counted.error().kind == core::ErrorKind::NotFound)
    co_return;
  // Tested after the wait, because the record may have gone while the file was being changed.
  if (kept) invalidate_cache(*kept);
}

}  // namespace chat_commands
