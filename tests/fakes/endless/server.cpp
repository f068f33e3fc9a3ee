/*
 * Listens on loopback and serves from a thread that takes one client at a time: it accepts, reads
 * a request head unless the mode has none, and then sends filler until the client is gone. Its
 * waits poll a stop pipe beside the socket, which is how the destructor gets the thread to finish
 * before joining it.
 */
#include "fakes/endless/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

namespace fakes {

namespace {

constexpr std::string_view kOpenEnded =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
constexpr std::string_view kHugeLength =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000000000\r\n\r\n";

// Waits until `fd` is ready for `events` or the stop pipe is; false for a stop.
bool wait(int fd, short events, int stop, int timeoutMs = -1) {
  pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
  const int n = ::poll(fds, 2, timeoutMs);
  // A signal only means carry on; any other poll error is treated as a stop.
  if (n < 0) return errno == EINTR;
  // A timeout also returns true. The stop byte is never read, so after a stop each later wait
  // returns false too, and both answer() and serve() end.
  return !(fds[1].revents & POLLIN);
}

}  // namespace

EndlessPeer::EndlessPeer(Mode mode) : mode_(mode) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one, which getsockname reports below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  ::pipe2(stopPipe_, O_CLOEXEC);
  // Started last, because serve() uses the listener and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

EndlessPeer::~EndlessPeer() {
  ::write(stopPipe_[1], "x", 1);
  // Joined before the descriptors are closed, so the thread never polls a closed one.
  thread_.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void EndlessPeer::serve() {
  // One client at a time: a client that reconnects after hanging up is served again.
  while (wait(listener_, POLLIN, stopPipe_[0])) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    answer(fd);
    ::close(fd);
  }
}

void EndlessPeer::answer(int fd) {
  if (mode_ != Mode::EndlessLine) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!wait(fd, POLLIN, stopPipe_[0]) || ::read(fd, &c, 1) != 1) return;
      head += c;
    }
    const auto start = mode_ == Mode::AnnouncedHuge ? kHugeLength : kOpenEnded;
    if (::send(fd, start.data(), start.size(), MSG_NOSIGNAL) < 0) return;
  }
  const std::vector<char> block(64 * 1024, 'a');
  const bool trickle = mode_ == Mode::TrickleBody;
  for (;;) {
    // With no events asked for, this is a 100 ms pause that a stop can cut short.
    if (trickle && !wait(fd, 0, stopPipe_[0], 100)) return;
    if (!wait(fd, POLLOUT, stopPipe_[0])) return;
    const auto n = ::send(fd, block.data(), trickle ? 1 : block.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the client hung up
    sent_ += static_cast<std::uint64_t>(n);
  }
}

}  // namespace fakes
