#pragma once
// The program's command registry and the dispatcher's vocabulary, as the rest of the program names
// them; every module's register function is declared in features/registry.h.
#include "core/registry.h"

namespace app {

using core::Injections;
using core::Registry;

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
