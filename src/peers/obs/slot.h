#pragma once
// The one connection to OBS of a state record, and its healing. Held by the record as a
// `shared_ptr`: what reaches OBS after the record may have gone (a timed return to a scene, a
// voice command still running) holds it, and finds the slot empty once the record let it go.
#include <cstdint>
#include <memory>

#include <QCoro/QCoroTask>

#include "core/async.h"
#include "core/lifetime.h"

namespace obs {

class Connection;

using ConnectionSlot = core::AsyncGuarded<std::shared_ptr<Connection>>;

struct Session : std::enable_shared_from_this<Session> {
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Empty while OBS is not connected.
  ConnectionSlot connection;
  // A value each time a connection is stored in the slot (a connect or a reconnection), for what
  // waits to reach OBS again; closed as the session goes. Main thread only.
  core::Broadcast<int> connected;
  // Reconnection after a lost connection: at most one loop, which goes on while its generation is
  // this one. Every connect, disconnect, exit and release of the record moves it on. Main thread
  // only.
  std::uint64_t healing = 0;
  // Moves the healing on; the loop of the generation before ends at once if it is between tries.
  std::uint64_t moveHealingOn() {
    ++healing;
    healingRun.renew();
    return healing;
  }
  // Ends with each generation of the healing, and with the session.
  core::Lifetime healingRun;
};

// Exit clean-up: takes the connection out of the slot and releases it.
QCoro::Task<> cleanup_obs_connection(Session& session);

}  // namespace obs
