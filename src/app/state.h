#pragma once
// The shared application state: every module's state record, each behind its own mutexes, created
// once at start. A command receives its own module's record; nothing in them is saved. No module
// keeps state anywhere else, so each new application state starts as a fresh run would.
#include <memory>

#include "commands/automations/state.h"
#include "commands/chat/state.h"
#include "commands/chat_commands/state.h"
#include "commands/chat_notifications/state.h"
#include "commands/chess/state.h"
#include "commands/eventsub/state.h"
#include "commands/hue/state.h"
#include "commands/mouse_tracker/state.h"
#include "commands/music/state.h"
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
#include "commands/twitch/rate_limit.h"
#include "commands/twitch/state.h"
#include "commands/twitch_chat/state.h"
#include "commands/voice/state.h"
#include "commands/watch_together/state.h"
#include "commands/wordle/state.h"
#include "commands/youtube_chat/state.h"

namespace state {

struct AppState {
  AppState() { redemptions.tts = tts; }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Every Helix request of the program passes this one, while the state lives.
  twitch::HelixLimiter helix_limiter;
  obs::SharedState obs;
  twitch::SharedState twitch;
  hue::SharedState hue;
  voice::SharedState voice;
  redemptions::RedemptionsState redemptions;
  chess::SharedState chess;
  wordle::SharedState wordle;
  chat::SharedState chat;
  chat_notifications::SharedState chat_notifications;
  chat_commands::SharedState chat_commands;
  twitch_chat::SharedState twitch_chat;
  eventsub::State eventsub;
  youtube_chat::SharedState youtube_chat;
  task_list::SharedState task_list;
  mouse_tracker::SharedState mouse_tracker;
  music::SharedState music;
  spotify::SharedState spotify;
  timeline::SharedState timeline;
  settings::State settings;
  automations::State automations;
  ptt::State ptt;
  overlay_server::State overlay_server;
  watch_together::State watch_together;
  raid::State raid;
  // Shared with the queue's processor thread, which may finish its last message after this goes.
  std::shared_ptr<tts::State> tts = std::make_shared<tts::State>();
};

}  // namespace state
