#pragma once
// The command registry every module registers its commands into: a command may take, without a
// key, the aggregate of module states, its own module's state record, the speech-recogniser holder
// or the application handle, each by a non-const reference that the program injects. Each module
// lists its own commands in its register.cpp; the application calls every one of them once at
// start.
#include "core/registry.h"

namespace commands {

using Registry = core::Registry;

}  // namespace commands

// One per module, in its own register.cpp.
namespace app_info {
void registerCommands(commands::Registry& registry);
}
namespace automations {
void registerCommands(commands::Registry& registry);
}
namespace chat {
void registerCommands(commands::Registry& registry);
}
namespace chat_commands {
void registerCommands(commands::Registry& registry);
}
namespace chat_notifications {
void registerCommands(commands::Registry& registry);
}
namespace chess {
void registerCommands(commands::Registry& registry);
}
namespace database {
void registerCommands(commands::Registry& registry);
}
namespace event_hooks {
void registerCommands(commands::Registry& registry);
}
namespace hue {
void registerCommands(commands::Registry& registry);
}
namespace mouse_tracker {
void registerCommands(commands::Registry& registry);
}
namespace music {
void registerCommands(commands::Registry& registry);
}
namespace obs {
void registerCommands(commands::Registry& registry);
}
namespace overlay_server {
void registerCommands(commands::Registry& registry);
}
namespace ptt {
void registerCommands(commands::Registry& registry);
}
namespace raid {
void registerCommands(commands::Registry& registry);
}
namespace redemptions {
void registerCommands(commands::Registry& registry);
}
namespace settings {
void registerCommands(commands::Registry& registry);
}
namespace spotify {
void registerCommands(commands::Registry& registry);
}
namespace task_list {
void registerCommands(commands::Registry& registry);
}
namespace timeline {
void registerCommands(commands::Registry& registry);
}
namespace tts {
void registerCommands(commands::Registry& registry);
}
namespace twitch {
void registerCommands(commands::Registry& registry);
}
namespace twitch_chat {
void registerCommands(commands::Registry& registry);
}
namespace voice {
void registerCommands(commands::Registry& registry);
}
namespace watch_together {
void registerCommands(commands::Registry& registry);
}
namespace whisper {
void registerCommands(commands::Registry& registry);
}
namespace wordle {
void registerCommands(commands::Registry& registry);
}
namespace youtube_chat {
void registerCommands(commands::Registry& registry);
}
