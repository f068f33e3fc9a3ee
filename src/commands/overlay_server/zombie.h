#pragma once
// Busy-port recovery for the loopback servers: a leftover process of this program (a copy that
// hung on exit) may still listen on a server's port. It is ended so the port can be bound again;
// any other program, and any process only connected to the port (OBS's browser sources, a
// browser), is left alone. Found through /proc, without a shell.
#include <cstdint>
#include <set>
#include <string_view>

namespace overlay_server {

// Sends SIGKILL to every process of this user, other than this one, that runs this very
// executable file (same device and inode) and listens on the TCP port of this machine, then waits
// a bounded time for the port to be let go. No result and nothing logged: the caller's second
// attempt to listen tells.
void free_port_from_zombie(std::uint16_t port);

// The socket inodes of a /proc/net/tcp or /proc/net/tcp6 table that listen on the port.
std::set<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port);

}  // namespace overlay_server
