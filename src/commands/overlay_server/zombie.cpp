/*
 * Frees a port that another running copy of this program still listens on. The kernel's TCP tables
 * give the inodes of the sockets listening on the port, and a process is killed only if it belongs
 * to the same user, runs the same executable file and holds one of those inodes. Afterwards the
 * tables are read again until the killed processes have let go or the time limit is over. Nothing
 * is reported back, so the caller learns the outcome by trying to listen again.
 */
#include "commands/overlay_server/zombie.h"

#include <signal.h>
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

namespace overlay_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a killed process may take to let go of its sockets.
constexpr auto kReleaseLimit = 2s;
constexpr auto kReleaseCheck = 10ms;

// The state column is hexadecimal text, and this is the kernel's code for a listening TCP socket.
constexpr std::string_view kListenState = "0A";

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  // Reads to the end of the stream because files in /proc report a size of 0. A file that cannot
  // be opened gives an empty text, and so no sockets.
  text << in.rdbuf();
  return text.str();
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The processes (not this one) of this user whose executable is this one's file.
std::vector<pid_t> copiesOfThisProgram() {
  struct stat self {};
  // Without its own executable to compare with, no process can be matched, so none is killed.
  if (::stat("/proc/self/exe", &self) != 0) return {};
  const pid_t own = ::getpid();
  const uid_t user = ::getuid();
  std::vector<pid_t> copies;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    pid_t pid = 0;
    // /proc also holds entries such as "net" and "self"; names that do not start with a number
    // fail here.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid == own) continue;
    struct stat owner {}, exe {};
    if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != user) continue;
    if (::stat((entry.path() / "exe").c_str(), &exe) != 0 || !sameFile(exe, self)) continue;
    copies.push_back(pid);
  }
  return copies;
}

// Whether the process holds one of the sockets.
bool holdsAny(pid_t pid, const std::set<std::uint64_t>& inodes) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    const auto target = fs::read_symlink(fd.path(), ec);
    // A descriptor can be closed between the listing and this read, so a failure skips only that
    // one.
    if (ec) continue;
    const auto text = target.string();
    if (!text.starts_with("socket:[") || !text.ends_with("]")) continue;
    std::uint64_t inode = 0;
    // The 8 is the length of "socket:[" and the last character is the bracket: "socket:[48213]"
    // gives 48213.
    if (std::from_chars(text.data() + 8, text.data() + text.size() - 1, inode).ec == std::errc() &&
        inodes.contains(inode))
      return true;
  }
  return false;
}

std::set<std::uint64_t> listeningNow(std::uint16_t port) {
  auto inodes = listening_inodes(readAll("/proc/net/tcp"), port);
  // A listener on an IPv6 socket, including one that takes IPv4 as well, is found only in this
  // second table.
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
    // The port is the hexadecimal part after the last colon: a field ending in ":1F90" gives 8080.
    // The address before it is ignored, so a listener on any interface matches.
    const auto colon = local.rfind(':');
    unsigned localPort = 0;
    if (colon == std::string::npos ||
        std::from_chars(local.data() + colon + 1, local.data() + local.size(), localPort, 16).ec != std::errc())
      continue;
    std::uint64_t number = 0;
    // An inode of 0 names no socket and is left out.
    if (state != kListenState || localPort != port ||
        std::from_chars(inode.data(), inode.data() + inode.size(), number).ec != std::errc() || number == 0)
      continue;
    inodes.insert(number);
  }
  return inodes;
}

void free_port_from_zombie(std::uint16_t port) {
  const auto inodes = listeningNow(port);
  if (inodes.empty()) return;
  std::vector<pid_t> ended;
  for (const pid_t pid : copiesOfThisProgram()) {
    // A port held by a different program is left alone.
    if (!holdsAny(pid, inodes)) continue;
    if (::kill(pid, SIGKILL) == 0) ended.push_back(pid);
  }
  if (ended.empty()) return;
  // A process's sockets close as it dies, before anyone reaps it.
  const auto deadline = std::chrono::steady_clock::now() + kReleaseLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Read afresh on every round, and only the killed processes are checked, so a new listener
    // elsewhere does not prolong the wait.
    const auto still = listeningNow(port);
    bool held = false;
    for (const pid_t pid : ended) held = held || holdsAny(pid, still);
    if (!held) return;
    std::this_thread::sleep_for(kReleaseCheck);
  }
}

}  // namespace overlay_server
