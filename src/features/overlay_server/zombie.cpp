/*
 * Finds who listens on a port by matching socket inodes from the kernel's TCP tables with the
 * descriptors under /proc. free_port_from_zombie narrows in order: the listening inodes, the
 * copies of this program, those that hold one of the inodes, and last an HTTP probe that spares
 * them if it is answered. Only then does it send signals, reading the tables again to see whether
 * the port was let go. Nothing is remembered between calls.
 */
#include "features/overlay_server/zombie.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace overlay_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a killed process may take to let go of its sockets.
constexpr auto kReleaseLimit = 2s;
constexpr auto kReleaseCheck = 10ms;
static_assert(kHolderGrace <= kReleaseLimit);

constexpr std::string_view kListenState = "0A";

// A file that cannot be opened gives empty text, which listening_inodes turns into an empty set.
std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The processes (not this one) of this user whose executable is this one's file.
std::vector<pid_t> copiesOfThisProgram() {
  struct stat self {};
  // stat follows the link to the executable itself, so copies are matched by device and inode, not
  // by name or path.
  if (::stat("/proc/self/exe", &self) != 0) return {};
  const pid_t own = ::getpid();
  const uid_t user = ::getuid();
  std::vector<pid_t> copies;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    pid_t pid = 0;
    // Entries such as "self" or "meminfo" do not begin with a number and are skipped; "4121" is
    // process 4121.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid == own) continue;
    struct stat owner {
    }, exe{};
    if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != user) continue;
    // A process that ended since the listing fails here and is passed over.
    if (::stat((entry.path() / "exe").c_str(), &exe) != 0 || !sameFile(exe, self)) continue;
    copies.push_back(pid);
  }
  return copies;
}

// Whether the process holds one of the sockets.
bool holdsAny(pid_t pid, const std::set<std::uint64_t>& inodes) {
  std::error_code ec;
  // When the directory cannot be opened, because the process ended or access is denied, the loop
  // has no entries and the process counts as holding nothing.
  for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    const auto target = fs::read_symlink(fd.path(), ec);
    if (ec) continue;
    const auto text = target.string();
    if (!text.starts_with("socket:[") || !text.ends_with("]")) continue;
    std::uint64_t inode = 0;
    // In "socket:[48213]" the prefix takes 8 characters and the last one is the bracket, which
    // leaves 48213.
    if (std::from_chars(text.data() + 8, text.data() + text.size() - 1, inode).ec == std::errc() &&
        inodes.contains(inode))
      return true;
  }
  return false;
}

std::set<std::uint64_t> listeningNow(std::uint16_t port) {
  // A listener on an IPv6 socket is listed only in the tcp6 table, even when it takes IPv4
  // connections too.
  auto inodes = listening_inodes(readAll("/proc/net/tcp"), port);
  inodes.merge(listening_inodes(readAll("/proc/net/tcp6"), port));
  return inodes;
}

}  // namespace

std::set<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port) {
  std::set<std::uint64_t> inodes;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    // The port is the hexadecimal part after the last colon: "0100007F:2694" gives 0x2694, which
    // is 9876.
    const auto colon = local.rfind(':');
    unsigned localPort = 0;
    if (colon == std::string::npos ||
        std::from_chars(local.data() + colon + 1, local.data() + local.size(), localPort, 16).ec != std::errc())
      continue;
    std::uint64_t number = 0;
    if (state != kListenState || localPort != port ||
        std::from_chars(inode.data(), inode.data() + inode.size(), number).ec != std::errc() || number == 0)
      continue;
    inodes.insert(number);
  }
  return inodes;
}

bool answers_http(std::uint16_t port, std::chrono::milliseconds limit) {
  // One deadline covers the connect and every read, so a peer that sends a byte at a time cannot
  // stretch the limit. With 2 s allowed and 1.5 s spent connecting, 500 ms remain.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Never below 0, since poll takes a negative timeout as waiting without end.
  const auto left = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
  bool answered = false;
  // A non-blocking connect usually reports EINPROGRESS. The socket turns writable when the attempt
  // is over, and SO_ERROR then tells whether it succeeded.
  if (::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS) {
    pollfd writable{sock, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&writable, 1, left()) == 1 && ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0) {
      const auto request = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
      // MSG_NOSIGNAL makes a connection closed by the peer an error here instead of a SIGPIPE,
      // which by default ends the program.
      if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string got;
        char chunk[64];
        // "HTTP/" is five characters and may arrive in pieces.
        while (got.size() < 5) {
          pollfd readable{sock, POLLIN, 0};
          if (::poll(&readable, 1, left()) != 1) break;
          const auto n = ::recv(sock, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          got.append(chunk, static_cast<std::size_t>(n));
        }
        answered = got.starts_with("HTTP/");
      }
    }
  }
  ::close(sock);
  return answered;
}

PortHolder free_port_from_zombie(std::uint16_t port) {
  const auto inodes = listeningNow(port);
  if (inodes.empty()) return PortHolder::None;
  std::vector<pid_t> holders;
  for (const pid_t pid : copiesOfThisProgram())
    if (holdsAny(pid, inodes)) holders.push_back(pid);
  if (holders.empty()) return PortHolder::None;
  // A copy that serves is another run of the program, maybe in the middle of a stream.
  if (answers_http(port, kHolderGrace)) return PortHolder::LiveCopy;

  // A process's sockets close as it dies, before anyone reaps it.
  const auto releaseWithin = [&](std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto still = listeningNow(port);
      // The test is the listening socket and not the pid, which stays visible until the dead
      // process is reaped.
      std::erase_if(holders, [&](pid_t pid) { return !holdsAny(pid, still); });
      if (holders.empty() || std::chrono::steady_clock::now() >= deadline) return holders.empty();
      std::this_thread::sleep_for(kReleaseCheck);
    }
  };
  // A process that could not be signalled leaves the list, so it is neither waited for nor sent
  // SIGKILL.
  std::erase_if(holders, [](pid_t pid) { return ::kill(pid, SIGTERM) != 0; });
  if (!releaseWithin(kHolderGrace)) {
    std::erase_if(holders, [](pid_t pid) { return ::kill(pid, SIGKILL) != 0; });
    releaseWithin(kReleaseLimit);
  }
  // The outcome of the last wait is not reported; the caller learns from its next bind whether the
  // port is free.
  return PortHolder::Ended;
}

}  // namespace overlay_server
