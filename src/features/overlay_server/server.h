#pragma once
// The overlay server: the loopback HTTP server that sends OBS's browser sources their pages and
// the JSON those pages poll, on 127.0.0.1 port 9876. Started at most once per state record: by
// the setup hook, and again by the URL commands when an earlier start gave up. It lives until the
// program ends, and is stopped and joined by the shutdown hooks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "features/overlay_server/state.h"
#include "core/result.h"
#include "shell/loopback_server.h"

namespace overlay_server {

inline constexpr std::uint16_t kDefaultPort = 9876;

// A loopback server's port: the environment's variable when it holds a port number (tests move the
// servers off their fixed ports this way), else the default.
std::uint16_t port_in_force(const char* variable, std::uint16_t fallback);
// The overlay server's port, from CORVULINE_OVERLAY_PORT.
std::uint16_t overlay_port();
// "http://localhost:{port}{path}".
std::string overlay_url(std::string_view path);

// A server of the route table with the embedded pages and the producers of `owners` (none unless
// given), bound to the port (0: one the system picks) and not yet started.
core::Result<std::unique_ptr<shell::LoopbackServer>> listen_overlay(
    std::uint16_t port, std::shared_ptr<RouteOwners> owners = std::make_shared<RouteOwners>());

// Starts the server thread unless this record's already did; returns at once.
void start_overlay_server(State& state);
// The server thread's body: binds (freeing the port from a leftover copy of the program once),
// logs where the overlays are, and hands the listener to the shutdown hooks.
void run_overlay_server(State& state);

// Commands of the page; each returns its URL, whether or not the server could listen.
std::string get_overlay_server_url(State& state);
std::string get_task_overlay_url(State& state);
std::string get_chat_overlay_url(State& state);
std::string get_music_overlay_url();

}  // namespace overlay_server
