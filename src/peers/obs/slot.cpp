/*
 * Closes the OBS connection at exit, under the slot's lock.
 */
#include "peers/obs/slot.h"

#include "peers/obs/connection.h"
#include "core/logging.h"

namespace obs {

QCoro::Task<> cleanup_obs_connection(Session& session) {
  auto pendingSlot = session.connection.lock();
  auto slot = co_await std::move(pendingSlot);
  // Comes before the empty check, so that a reconnection loop ends even when no connection is
  // stored.
  session.moveHealingOn();  // no reconnection after this
  if (!*slot) co_return;
  auto connection = std::move(*slot);
  slot->reset();
  connection.reset();
  core::log("obs")->info("[OBS] ✅ WebSocket connection closed on shutdown");
}

}  // namespace obs
