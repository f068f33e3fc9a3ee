#pragma once
// The command registry every module registers its commands into: a command may take, without a
// key, the aggregate of module states, its own module's state record, the speech-recogniser holder
// or the application handle. Each module lists its own commands in its register.cpp; the
// application calls every one of them once at start.
#include <memory>

#include "shell/handle.h"
#include "core/guarded.h"
#include "core/registry.h"

// Declared here, not included: every module includes this header from its register.cpp, so
// including their state records would tie each module to every other.
namespace state {
struct AppState;
}
namespace obs {
struct SharedState;
}
namespace voice {
struct State;
using SharedState = core::Guarded<State>;
}  // namespace voice
namespace twitch {
struct SharedState;
}
namespace redemptions {
struct RedemptionsState;
}
namespace eventsub {
struct State;
}
namespace native_speech {
class NativeSpeechRecognizer;
using SpeechHolder = std::shared_ptr<core::Guarded<NativeSpeechRecognizer>>;
}  // namespace native_speech
// clang-format off
namespace hue { struct SharedState; }
namespace chess { struct SharedState; }
namespace wordle { struct SharedState; }
namespace chat { struct SharedState; }
namespace chat_notifications { struct SharedState; }
namespace chat_commands { struct SharedState; }
namespace twitch_chat { struct SharedState; }
namespace youtube_chat { struct SharedState; }
namespace task_list { struct SharedState; }
namespace mouse_tracker { struct SharedState; }
namespace music { struct SharedState; }
namespace spotify { struct SharedState; }
namespace timeline { struct SharedState; }
namespace tts { struct State; }
namespace settings { struct State; }
namespace automations { struct State; }
namespace ptt { struct State; }
namespace overlay_server { struct State; }
namespace watch_together { struct State; }
namespace raid { struct State; }
namespace whisper { struct State; }
// clang-format on

namespace commands {

using Registry =
    core::Registry<state::AppState, obs::SharedState, twitch::SharedState, hue::SharedState, voice::SharedState,
                   redemptions::RedemptionsState, chess::SharedState, wordle::SharedState, chat::SharedState,
                   chat_notifications::SharedState, chat_commands::SharedState, twitch_chat::SharedState,
                   eventsub::State, youtube_chat::SharedState, task_list::SharedState, mouse_tracker::SharedState,
                   music::SharedState, spotify::SharedState, timeline::SharedState, tts::State, settings::State,
                   automations::State, ptt::State, overlay_server::State, watch_together::State, raid::State,
                   whisper::State, native_speech::SpeechHolder, app::Handle>;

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
