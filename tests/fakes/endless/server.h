#pragma once
// A loopback peer that never stops talking, on a thread of its own (so that its sending costs the
// client's event loop nothing): every connection gets an answer that has no end. As an HTTP
// server it reads the request's head and answers 200 with a body that goes on until the client
// hangs up (flooding, or trickling a byte every 100 ms), or announces a length it would never
// reach; as a chat server it sends one line without a line end.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace fakes {

class EndlessPeer {
 public:
  enum class Mode {
    FloodBody,      // "HTTP/1.1 200", no length, bytes as fast as the client takes them
    TrickleBody,    // the same, one byte every 100 ms
    AnnouncedHuge,  // "Content-Length: 1 TB" and then the flood
    EndlessLine,    // no HTTP: bytes without a line end, as fast as the client takes them
  };
  explicit EndlessPeer(Mode mode);
  ~EndlessPeer();
  EndlessPeer(const EndlessPeer&) = delete;
  EndlessPeer& operator=(const EndlessPeer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string httpUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string ircUrl() const { return "irc://127.0.0.1:" + std::to_string(port_); }
  // Connections accepted so far, and bytes sent on all of them.
  int accepted() const { return accepted_.load(); }
  std::uint64_t sent() const { return sent_.load(); }

 private:
  void serve();
  void answer(int fd);

  Mode mode_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace fakes
