#pragma once
// The watch server: the loopback HTTP server on 127.0.0.1 port 9877 that sends OBS the watch page
// and the state it polls. It is not started with the program: the first get_watch_overlay_url
// (the Watch Together screen opening) starts it, and it serves until the program ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "features/overlay_server/routes.h"
#include "features/watch_together/state.h"
#include "core/result.h"
#include "shell/loopback_server.h"

namespace watch_together {

inline constexpr std::uint16_t kDefaultWatchPort = 9877;

// The port in force: CORVULINE_WATCH_PORT when it holds one (tests move the server off 9877).
std::uint16_t watch_port();

// The state the watch page polls: compact JSON, keys in alphabetical order.
std::string get_watch_state_json(Queue& queue);

// One request of a server on `port` serving `queue`: the whole target, query included, picks the
// route; the page is "watch.html" of `pages`, and the overlay pages' shared helpers are served at
// their path as the overlay server serves them.
shell::LoopbackServer::Answer answer_watch_request(const shell::LoopbackServer::Request& request, std::uint16_t port,
                                                   const overlay_server::PageSource& pages, Queue& queue);

// A server of the route table for `queue`, bound to the port (0: one the system picks), not yet
// started. Its threads hold the queue while they run.
core::Result<std::unique_ptr<shell::LoopbackServer>> listen_watch(std::uint16_t port, std::shared_ptr<Queue> queue);

// Starts the server thread unless one started and has not given up; returns at once.
void start_watch_server(State& state);
// The thread's body: binds (freeing the port from a leftover copy of the program once), then
// hands the listener to the shutdown hooks.
void run_watch_server(State& state);

// The command: "http://localhost:{port}/watch", the server started first. Never fails.
std::string get_watch_overlay_url(State& state);

}  // namespace watch_together
