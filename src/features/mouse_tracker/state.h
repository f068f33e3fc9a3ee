#pragma once
// The mouse tracker's state record: whether a follow loop is meant to run and which one, the
// tracked scene item, its original transform, the smoothed pointer, the settings (read from their
// file by whoever touches them first) and the cursor server on its own thread.
//
// Every OBS request of the tracker (the fetch and restore of start and stop, each update of the
// follow loop) is sent in its turn on `obs_turn`, and a loop looks at its run number again once
// it has the turn: after a stop has had its turn no update of an older loop reaches OBS, and two
// loops never send side by side.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "features/mouse_tracker/records.h"
#include "features/overlay_server/server_slot.h"
#include "peers/obs/slot.h"
#include "core/async.h"
#include "core/guarded.h"
#include "core/lifetime.h"
#include "platform/pointer.h"

namespace mouse_tracker {

// A position in the pointer's units, relative to the display under the pointer.
struct Point {
  double x = 960.0;
  double y = 540.0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The settings as their file holds them; the defaults when it is missing or unusable. Blocks on
// the disk.
MouseTrackerSettings load_tracker_settings();

// The cursor server: started by the first URL command, serving until the record goes.
struct CursorServer {
  std::atomic<bool> SERVER_RUNNING{false};  // cleared only by a thread that could not bind
  overlay_server::ServerSlot slot;          // ended before the flag its thread may clear
};

struct SharedState {
  std::atomic<bool> TRACKING_ACTIVE{false};
  core::Guarded<std::optional<TrackingConfig>> TRACKING_CONFIG;  // never cleared
  core::Guarded<std::optional<Json>> ORIGINAL_TRANSFORM;
  core::Guarded<Point> SMOOTHED_POSITION;
  core::LazyGuarded<MouseTrackerSettings> TRACKER_SETTINGS{&load_tracker_settings};
  core::AsyncMutex settings_turns;

  // Main thread only: the run number of the loop meant to run, moved on by every start and stop.
  std::uint64_t run = 0;
  // A loop was started and no stop came since: the item may carry its crop.
  bool following = false;
  core::AsyncMutex obs_turn;
  // The OBS connection the item is changed through: the application's, given when the program's
  // state is put together.
  std::shared_ptr<obs::Session> obs = std::make_shared<obs::Session>();
  // A loop that wakes after its record went leaves at once.
  core::Lifetime lifetime;
  // Shared with the overlay server's cursor route, whose thread may read it as the record goes.
  std::shared_ptr<platform::PointerReader> pointer = std::make_shared<platform::PointerReader>();

  CursorServer server;  // last: it goes first, before the settings its routes read
};

}  // namespace mouse_tracker
