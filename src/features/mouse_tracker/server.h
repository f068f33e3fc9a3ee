#pragma once
// The cursor server: the mouse tracker's loopback HTTP server on 127.0.0.1 port 9878, started by
// the first URL command of a run. It sends the cursor overlay page, which OBS shows above the
// zoomed display capture, and the JSON it polls: the pointer, the display under it and the
// tracker's settings.
#include <cstdint>
#include <memory>
#include <string>

#include "features/mouse_tracker/state.h"
#include "features/overlay_server/routes.h"
#include "core/json.h"
#include "shell/loopback_server.h"

namespace mouse_tracker {

inline constexpr std::uint16_t kDefaultPort = 9878;

// The port, from CORVULINE_MOUSE_TRACKER_PORT when it holds one (tests move the server there).
std::uint16_t tracker_port();

// One request of a server on `port`; the route is compared with the URL whole, query included,
// but for the overlay pages' shared helpers, served at their path as the overlay server serves them.
shell::LoopbackServer::Answer answer(const shell::LoopbackServer::Request& request, std::uint16_t port,
                                     SharedState& state, const overlay_server::PageSource& pages);

// A server of the routes, bound to the port (0: one the system picks) and not yet started.
core::Result<std::unique_ptr<shell::LoopbackServer>> listen_tracker(std::uint16_t port, SharedState& state);

// Starts the server thread unless it runs already; returns at once.
void start_mouse_tracker_server(SharedState& state);

// The command: the overlay page's address, whether or not the server can listen.
std::string get_mouse_tracker_url(SharedState& state);

}  // namespace mouse_tracker
