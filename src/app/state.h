#pragma once
// The shared application state: every module's state record, each behind its own mutexes, created
// once at start. A command receives its own module's record; nothing in them is saved. No module
// keeps state anywhere else, so each new application state starts as a fresh run would.
#include <memory>

#include "features/automations/state.h"
#include "features/chat/state.h"
#include "features/chat_commands/state.h"
#include "features/chat_notifications/state.h"
#include "features/chess/state.h"
#include "features/eventsub/state.h"
#include "peers/hue/state.h"
#include "features/mouse_tracker/state.h"
#include "features/music/state.h"
#include "peers/obs/state.h"
#include "features/overlay_server/state.h"
#include "features/ptt/state.h"
#include "features/raid/state.h"
#include "features/redemptions/state.h"
#include "features/settings/state.h"
#include "peers/spotify/state.h"
#include "features/task_list/state.h"
#include "features/timeline/state.h"
#include "features/tts/state.h"
#include "peers/twitch/state.h"
#include "features/twitch_chat/state.h"
#include "features/voice/state.h"
#include "features/watch_together/state.h"
#include "features/whisper/state.h"
#include "features/wordle/state.h"
#include "features/youtube_chat/state.h"

namespace state {

struct AppState {
  AppState() {
    redemptions.tts = tts;
    redemptions.obs = obs.session;
    mouse_tracker.obs = obs.session;
    whisper->captions = overlay_server.subtitles;
    whisper->obs = obs.session;
  }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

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
  // Shared with the capture threads and the detached speech tasks, which may end after this goes.
  std::shared_ptr<whisper::State> whisper = std::make_shared<whisper::State>();
};

}  // namespace state
