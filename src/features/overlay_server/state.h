#pragma once
// The overlay server module's state record: its loopback server, started by the setup hook or a
// URL command and serving until the shutdown hooks stop it or the record goes, and the producers
// and actions the owners of the routes' state registered, and what the subtitle overlay shows.
#include <atomic>
#include <memory>
#include <mutex>

#include "features/overlay_server/routes.h"
#include "features/overlay_server/server_slot.h"
#include "features/overlay_server/subtitle_state.h"

namespace overlay_server {

struct State {
  // Set by the start, cleared only by a server thread that gave up.
  std::atomic<bool> SERVER_RUNNING{false};
  // Shared with the shutdown hook that stops it; ended before the flag its thread may clear.
  std::shared_ptr<ServerSlot> slot = std::make_shared<ServerSlot>();
  std::once_flag exitHookAdded;
  // Shared with the server's threads, which answer from it until they are joined.
  std::shared_ptr<RouteOwners> routes = std::make_shared<RouteOwners>();
  // Shared with the subtitle loop, which writes the captions.
  SharedSubtitles subtitles = std::make_shared<Subtitles>();
};

}  // namespace overlay_server
