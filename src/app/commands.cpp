// Every command of the system, module by module; each module's register.cpp lists its own.
#include "app/registry.h"
#include "features/registry.h"

namespace app {

// Passes the one registry through the modules in turn, each adding its own commands to it. Nothing
// here finds modules by itself: one without a call in this list gets no commands from this
// function, so a new module needs its line here.
void registerCommands(Registry& registry) {
  app_info::registerCommands(registry);
  database::registerCommands(registry);
  settings::registerCommands(registry);
  twitch::registerCommands(registry);
  obs::registerCommands(registry);
  redemptions::registerCommands(registry);
  hue::registerCommands(registry);
  whisper::registerCommands(registry);
  ptt::registerCommands(registry);
  voice::registerCommands(registry);
  tts::registerCommands(registry);
  overlay_server::registerCommands(registry);
  // chat, twitch_chat, chat_notifications, chat_commands and youtube_chat are separate namespaces,
  // each with a call of its own in this list.
  chat::registerCommands(registry);
  twitch_chat::registerCommands(registry);
  chat_notifications::registerCommands(registry);
  music::registerCommands(registry);
  spotify::registerCommands(registry);
  chat_commands::registerCommands(registry);
  youtube_chat::registerCommands(registry);
  chess::registerCommands(registry);
  wordle::registerCommands(registry);
  automations::registerCommands(registry);
  event_hooks::registerCommands(registry);
  raid::registerCommands(registry);
  task_list::registerCommands(registry);
  timeline::registerCommands(registry);
  mouse_tracker::registerCommands(registry);
  watch_together::registerCommands(registry);
}

}  // namespace app
