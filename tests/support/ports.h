#pragma once
// Whether this process holds a loopback port. The sign-in listener's port list ends in ports of the
// system's ephemeral range, which any outgoing connection on the machine (another test's, the
// page's) may hold for a while: such a port cannot be listened on, but it is not ours.
#include <QTcpServer>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace testing_support {

// The socket inodes this process has open.
inline std::set<std::string> ownSocketInodes() {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// Whether one of this process's sockets listens on the port.
inline bool weListenOn(std::uint16_t port) {
  const auto ours = ownSocketInodes();
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && ours.contains(inode)) return true;
    }
  }
  return false;
}

// Free of us: a listener on it can be made, or only someone else's connection holds it.
inline bool portFree(std::uint16_t port) {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, port) || !weListenOn(port);
}

// Held against the listener: by a server of ours, or already by someone else's connection.
inline bool holdPort(QTcpServer& server, std::uint16_t port) {
  return server.listen(QHostAddress::LocalHost, port) || !weListenOn(port);
}

}  // namespace testing_support
