#pragma once
// The watch-together module's state record: the watch page's loopback server, started by the
// first URL command and serving until the shutdown hooks stop it or the record goes.
#include <atomic>
#include <memory>
#include <mutex>

#include "features/overlay_server/server_slot.h"

namespace watch_together {

struct State {
  // Set by a start, cleared only by a server thread that could not bind.
  std::atomic<bool> SERVER_RUNNING{false};
  // Shared with the shutdown hook that stops it; ended before the flag its thread may clear.
  std::shared_ptr<overlay_server::ServerSlot> slot = std::make_shared<overlay_server::ServerSlot>();
  std::once_flag exitHookAdded;
};

}  // namespace watch_together
