// Every command of the system, module by module; each module's register.cpp lists its own.
#include "app/registry.h"

namespace app {

void registerCommands(Registry& registry) {
  commands::registerGeneral(registry);
  commands::registerSettings(registry);
  commands::registerTwitch(registry);
  commands::registerObs(registry);
  commands::registerRedemptions(registry);
  commands::registerHue(registry);
  commands::registerWhisper(registry);
  commands::registerPtt(registry);
  commands::registerVoice(registry);
  commands::registerTts(registry);
  commands::registerOverlayServer(registry);
  commands::registerChat(registry);
  commands::registerTwitchChat(registry);
  commands::registerChatNotifications(registry);
  commands::registerMusic(registry);
  commands::registerSpotify(registry);
  commands::registerChatCommands(registry);
  commands::registerYoutubeChat(registry);
  commands::registerChess(registry);
  commands::registerWordle(registry);
  commands::registerAutomations(registry);
  commands::registerEventHooks(registry);
  commands::registerRaid(registry);
  commands::registerTaskList(registry);
  commands::registerTimeline(registry);
  commands::registerMouseTracker(registry);
  commands::registerWatchTogether(registry);
}

}  // namespace app
