#pragma once
// A small HTTP server that only this machine can reach, for the pages and callbacks a browser
// brings back to the program (sign-in redirects). It listens on 127.0.0.1, and on ::1 with the
// same port where the machine has IPv6; it answers only requests whose Host names a loopback
// address with its port (a page elsewhere cannot reach it through a name that resolves here);
// and it runs on threads of its own: a listening thread per address and a small pool of handler
// threads. The handler runs on those threads, never on the event loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace shell {

class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string path;   // as sent, without the query
    std::string query;  // as sent, after "?"; may be empty
    std::string peer;   // "127.0.0.1:54321"
  };

  struct Answer {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    // When set, these bytes are the whole answer as they stand (status line, headers, body) and
    // the connection closes after them: for clients that expect an answer byte for byte.
    std::optional<std::string> exact;

    static Answer bytes(std::string_view text) { return Answer{.exact = std::string(text)}; }
  };

  using Handler = std::function<Answer(const Request&)>;

  // Binds the first free port of `ports`, else one the system picks. Nothing is answered before
  // start().
  static core::Result<std::unique_ptr<LoopbackServer>> open(std::span<const std::uint16_t> ports, Handler handler,
                                                            std::size_t handlerThreads = 2);
  // Stops, and waits for its threads (an answer being written is finished first).
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  bool listeningOnIPv6() const;

  // Starts answering.
  void start();
  // Stops listening and frees the port; requests already read still get their answer. Safe from
  // a handler.
  void stop();

 private:
  class Listener;
  LoopbackServer() = default;

  std::uint16_t port_ = 0;
  std::unique_ptr<Listener> v4_;
  std::unique_ptr<Listener> v6_;
};

}  // namespace shell
