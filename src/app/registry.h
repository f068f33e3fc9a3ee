#pragma once
// The program's command registry, made by features/registry.h, with the aggregate of module states.
#include "app/state.h"
#include "features/registry.h"

namespace app {

using Registry = commands::Registry;
using Injected = Registry::Injections;

// The dispatcher's vocabulary, as the rest of the program names it.
using core::CommandCall;
using core::Completion;
using core::errorReply;
using core::invoke;
using core::Kind;
using core::okReply;
using core::Reply;

// Registers every command of the system: each module's own, in turn.
void registerCommands(Registry& registry);

}  // namespace app
