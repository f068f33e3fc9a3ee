#include "peers/obs/slot.h"

#include "peers/obs/connection.h"
#include "core/logging.h"

namespace obs {

ConnectionSlot& OBS_WS() {
  static ConnectionSlot slot;
  return slot;
}

QCoro::Task<> cleanup_obs_connection() {
  auto pendingSlot = OBS_WS().lock();
  auto slot = co_await std::move(pendingSlot);
  stop_reconnecting();
  if (!*slot) co_return;
  auto connection = std::move(*slot);
  slot->reset();
  connection.reset();
  core::log("obs")->info("[OBS] ✅ WebSocket connection closed on shutdown");
}

}  // namespace obs
