#pragma once
// Busy-port recovery for the loopback servers: a leftover process of this program (a copy that
// hung on exit) may still listen on a server's port. It is ended so the port can be bound again;
// a copy that still serves on the port (another run of the program, with OBS's browser sources on
// it) is never touched, nor any other program, nor any process only connected to the port (OBS's
// browser sources, a browser). Found through /proc, without a shell.
#include <chrono>
#include <cstdint>
#include <set>
#include <string_view>

namespace overlay_server {

enum class PortHolder {
  None,      // no copy of this program listens on the port (another program may)
  Ended,     // a copy that did not answer was ended
  LiveCopy,  // a copy of this program answers on the port: it keeps it
};

// How long a copy holding the port has to answer a request there, and to end once asked to.
inline constexpr std::chrono::seconds kHolderGrace{2};

// Looks for processes of this user, other than this one, that run this very executable file
// (same device and inode) and listen on the TCP port of this machine. When the port answers an
// HTTP request within kHolderGrace, the copy is live and is left alone. Otherwise each holder gets
// SIGTERM and, if it still holds the port after kHolderGrace (a stopped process does not act on
// it), SIGKILL; then the port is waited for a bounded time. Nothing logged: the caller tells.
PortHolder free_port_from_zombie(std::uint16_t port);

// Whether something listening on 127.0.0.1 at the port answers an HTTP request within the limit.
bool answers_http(std::uint16_t port, std::chrono::milliseconds limit);

// The socket inodes of a /proc/net/tcp or /proc/net/tcp6 table that listen on the port.
std::set<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port);

}  // namespace overlay_server
