#pragma once
// The program's command registry: a command may take, without a key, the aggregate of module
// states, its own module's state record, the speech-recogniser holder or the application handle.
#include "app/state.h"
#include "commands/handle.h"
#include "commands/native_speech.h"
#include "core/registry.h"

namespace app {

using Handle = commands::Handle;
using Registry = core::Registry<state::AppState, obs::SharedState, twitch::SharedState, hue::SharedState,
                                voice::SharedState, twitch::RedemptionsState, chess::SharedState, wordle::SharedState,
                                chat::SharedState, chat_notifications::SharedState, chat_commands::SharedState,
                                twitch_chat::SharedState, eventsub::State, youtube_chat::SharedState,
                                task_list::SharedState, mouse_tracker::SharedState, music::SharedState, spotify::SharedState,
                                native_speech::SpeechHolder, Handle>;
using Injected = Registry::Injections;

// The dispatcher's vocabulary, as the rest of the program names it.
using core::CommandCall;
using core::Completion;
using core::errorReply;
using core::invoke;
using core::Kind;
using core::okReply;
using core::Reply;

// Registers every command of the system.
void registerCommands(Registry& registry);

}  // namespace app
