#pragma once
// The watch-together module's state record: the queue's record, read from its file by its first
// user, and the watch page's loopback server, started by the first URL command and serving until
// the shutdown hooks stop it or the record goes.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "features/overlay_server/server_slot.h"
#include "features/watch_together/records.h"
#include "core/async.h"
#include "core/guarded.h"

namespace watch_together {

// The queue, shared with the commands' worker threads and the watch server's, which may still
// hold it for a moment after the record goes.
struct Queue {
  // A copy of the record's settings, changed with them under the record's lock but never held
  // across a file write.
  core::Guarded<std::optional<WatchSettings>> settingsInForce;
  // The commands' turns, in the order they were asked for.
  core::AsyncMutex turns;
  // Read from "watch_queue.json" by whichever caller touches it first.
  core::LazyGuarded<VideoQueue> VIDEO_QUEUE;

  Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
};

struct State {
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  // Set by a start, cleared only by a server thread that could not bind.
  std::atomic<bool> SERVER_RUNNING{false};
  // Shared with the shutdown hook that stops it; ended before the flag its thread may clear.
  std::shared_ptr<overlay_server::ServerSlot> slot = std::make_shared<overlay_server::ServerSlot>();
  std::once_flag exitHookAdded;
};

}  // namespace watch_together
