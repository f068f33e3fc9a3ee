#pragma once
// The custom commands' state record: the copy of the file's list the matcher works on, and when
// each command last answered, for everybody and per viewer. Each has its own lock, held only for a
// copy, a look-up or an insert, never two at once. The stamps live in memory only and only grow.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/chat_commands/records.h"
#include "core/guarded.h"
#include "core/lifetime.h"

namespace chat_commands {

struct SharedState {
  // None: the next chat line reads the file. An empty list is a list.
  core::Guarded<std::optional<std::vector<ChatCommand>>> COMMANDS_CACHE;
  // Command id -> second of its last answer on the program's clock.
  core::Guarded<std::map<std::string, std::uint64_t>> GLOBAL_COOLDOWNS;
  // (command id, lower-cased viewer name) -> second of its last answer to that viewer.
  core::Guarded<std::map<std::pair<std::string, std::string>, std::uint64_t>> USER_COOLDOWNS;
  // The usage counts written after an answer keep the record through this.
  core::Lifetime lifetime;
};

}  // namespace chat_commands
