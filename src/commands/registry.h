#pragma once
// The command registry every module registers its commands into: a command may take, without a
// key, the aggregate of module states, its own module's state record, the speech-recogniser holder
// or the application handle. Each module lists its own commands in its register.cpp; the
// application calls every one of them once at start.
#include "commands/automations/state.h"
#include "commands/chat/state.h"
#include "commands/chat_commands/state.h"
#include "commands/chat_notifications/state.h"
#include "commands/chess/state.h"
#include "commands/eventsub/state.h"
#include "commands/handle.h"
#include "commands/hue/state.h"
#include "commands/mouse_tracker/state.h"
#include "commands/music/state.h"
#include "commands/native_speech.h"
#include "commands/obs/state.h"
#include "commands/overlay_server/state.h"
#include "commands/ptt/state.h"
#include "commands/raid/state.h"
#include "commands/redemptions/state.h"
#include "commands/settings/state.h"
#include "commands/spotify/state.h"
#include "commands/task_list/state.h"
#include "commands/timeline/state.h"
#include "commands/tts/state.h"
#include "commands/twitch/state.h"
#include "commands/twitch_chat/state.h"
#include "commands/voice/state.h"
#include "commands/watch_together/state.h"
#include "commands/wordle/state.h"
#include "commands/youtube_chat/state.h"
#include "core/registry.h"

namespace commands {

using Registry = core::Registry<state::AppState, obs::SharedState, twitch::SharedState, hue::SharedState,
                                voice::SharedState, twitch::RedemptionsState, chess::SharedState, wordle::SharedState,
                                chat::SharedState, chat_notifications::SharedState, chat_commands::SharedState,
                                twitch_chat::SharedState, eventsub::State, youtube_chat::SharedState,
                                task_list::SharedState, mouse_tracker::SharedState, music::SharedState,
                                spotify::SharedState, timeline::SharedState, tts::State, settings::State,
                                automations::State, ptt::State, overlay_server::State, watch_together::State,
                                raid::State, native_speech::SpeechHolder, Handle>;

// One per module; registerGeneral takes the commands of the files beside the modules.
void registerGeneral(Registry& registry);
void registerAutomations(Registry& registry);
void registerChat(Registry& registry);
void registerChatCommands(Registry& registry);
void registerChatNotifications(Registry& registry);
void registerChess(Registry& registry);
void registerEventHooks(Registry& registry);
void registerHue(Registry& registry);
void registerMouseTracker(Registry& registry);
void registerMusic(Registry& registry);
void registerObs(Registry& registry);
void registerOverlayServer(Registry& registry);
void registerPtt(Registry& registry);
void registerRaid(Registry& registry);
void registerRedemptions(Registry& registry);
void registerSettings(Registry& registry);
void registerSpotify(Registry& registry);
void registerTaskList(Registry& registry);
void registerTimeline(Registry& registry);
void registerTts(Registry& registry);
void registerTwitch(Registry& registry);
void registerTwitchChat(Registry& registry);
void registerVoice(Registry& registry);
void registerWatchTogether(Registry& registry);
void registerWhisper(Registry& registry);
void registerWordle(Registry& registry);
void registerYoutubeChat(Registry& registry);

}  // namespace commands
