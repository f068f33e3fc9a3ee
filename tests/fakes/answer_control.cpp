/*
 * Runs each request over a stream that reads from the socket unchanged but filters what is written
 * to it through a thread-local record. A handler fills that record while process_request is
 * running it, and the stream consults it when the answer is written afterwards on the same thread.
 * The record is cleared before and after each request, so one answer's setting does not reach the
 * next connection served by that thread.
 */
#include "fakes/answer_control.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace fakes {
namespace {

// How much of the answer being written may still go out; unset: all of it.
struct Spoil {
  // Takes precedence over bodyBytes: write() tests it first, so not even the headers go out.
  bool drop = false;
  std::optional<std::size_t> bodyBytes;
};
thread_local Spoil spoil;

// `name` is getpeername or getsockname; if it fails, ip and port keep the values the caller gave
// them.
void endpointOf(int (*name)(int, sockaddr*, socklen_t*), socket_t sock, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (name(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  ip = host;
  port = ntohs(address.sin_port);
}

class SpoilingStream final : public httplib::Stream {
 public:
  explicit SpoilingStream(socket_t sock) : sock_(sock) {}

  bool is_readable() const override { return ready(POLLIN); }
  bool is_writable() const override { return ready(POLLOUT); }
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    return ::recv(sock_, ptr, size, 0);
  }
  ssize_t write(const char* ptr, size_t size) override {
    // Claims full success, so the library carries on as if the answer had been delivered.
    if (spoil.drop) return static_cast<ssize_t>(size);
    std::size_t allowed = size;
    if (spoil.bodyBytes) {
      if (!inBody_) {
        // The headers end at the first blank line; what follows is body.
        head_.append(ptr, size);
        // Searched in the collected text, because the blank line may be split between two writes.
        const auto end = head_.find("\r\n\r\n");
        if (end == std::string::npos) return send(ptr, size);
        inBody_ = true;
        // With 100 bytes already in head_, a write of 30 and headers ending at 120, 10 bytes are
        // body and headPart is 20. A limit of 4 then sends 24 bytes.
        const std::size_t headPart = size - (head_.size() - (end + 4));
        const std::size_t bodyPart = std::min(size - headPart, *spoil.bodyBytes);
        bodySent_ = bodyPart;
        send(ptr, headPart + bodyPart);
        return static_cast<ssize_t>(size);
      }
      // bodySent_ stays at or below the limit as long as the limit is not changed during the body,
      // so the subtraction cannot wrap.
      allowed = std::min(size, *spoil.bodyBytes - bodySent_);
      bodySent_ += allowed;
    }
    if (allowed > 0) send(ptr, allowed);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { endpointOf(::getpeername, sock_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { endpointOf(::getsockname, sock_, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  bool ready(short events) const {
    pollfd p{sock_, events, 0};
    return ::poll(&p, 1, 5000) > 0;
  }
  ssize_t send(const char* data, std::size_t size) {
    // The system may take fewer bytes than offered, so the rest is offered again.
    std::size_t left = size;
    while (left > 0) {
      const auto n = ::send(sock_, data, left, MSG_NOSIGNAL);
      if (n <= 0) return -1;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  socket_t sock_;
  std::string head_;
  bool inBody_ = false;
  std::size_t bodySent_ = 0;
};

}  // namespace

void AnswerControlServer::dropAnswer() { spoil.drop = true; }
void AnswerControlServer::cutBodyAfter(std::size_t bytes) { spoil.bodyBytes = bytes; }

bool AnswerControlServer::process_and_close_socket(socket_t sock) {
  SpoilingStream stream(sock);
  spoil = {};
  bool closed = false;
  // Answers go uncompressed, so that a body is cut where the handler says.
  const bool ok =
      process_request(stream, true, closed, [](httplib::Request& req) { req.headers.erase("Accept-Encoding"); });
  spoil = {};
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace fakes
