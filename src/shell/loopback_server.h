#pragma once
// A small HTTP server that only this machine can reach, for the pages and callbacks a browser
// brings back to the program (sign-in redirects). It listens on 127.0.0.1, and on ::1 with the
// same port where the machine has IPv6; it answers only requests whose Host names a loopback
// address with its port (a page elsewhere cannot reach it through a name that resolves here;
// they get 403 "Forbidden"); and it runs on threads of its own: a listening thread per address,
// one that watches the open connections, and a small pool of handler threads that take a
// connection only once a request has begun on it, so idle connections (a browser source between
// two polls) hold up nobody. It keeps a bounded number of connections open: a new one pushes out
// the one idle longest, and one idle too long is closed. The handler runs on the handler threads,
// never on the event loop. Every method the HTTP parser knows reaches the handler alike.
//
// Pages of other sites: the handler learns whether a browser sent the request on behalf of a page
// that is not the server's own (`fromAnotherSite`), so that routes that change something can
// refuse it; an answer marked `shareWithOwnPages` lets the server's own pages read it from script
// (Access-Control-Allow-Origin echoes only the server's own origins, never "*").
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace shell {

class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string path;   // as sent, without the query
    std::string query;  // as sent, after "?"; may be empty
    std::string peer;   // "127.0.0.1:54321"
    // A browser sent it for a page of another origin: an Origin header that is not one of the
    // server's own ("http://localhost:PORT", "http://127.0.0.1:PORT"), or a Sec-Fetch-Site other
    // than "same-origin" or "none". Requests without either header (an <img>, curl) are not.
    bool fromAnotherSite = false;
  };

  struct Answer {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    // When set, these bytes are the whole answer as they stand (status line, headers, body) and
    // the connection closes after them: for clients that expect an answer byte for byte.
    std::optional<std::string> exact;
    // Readable by the server's own pages from script: the request's Origin is echoed in
    // Access-Control-Allow-Origin when it is one of the server's own, with "Vary: Origin".
    bool shareWithOwnPages = false;
    // Further headers, sent in this order after the ones above.
    std::vector<std::pair<std::string, std::string>> headers;

    static Answer bytes(std::string_view text) { return Answer{.exact = std::string(text)}; }
    // The refusal of a request that the server or a route will not serve.
    static Answer forbidden() {
      return Answer{.status = 403, .contentType = "text/plain; charset=UTF-8", .body = "Forbidden"};
    }
  };

  using Handler = std::function<Answer(const Request&)>;

  struct Limits {
    std::size_t connections = 32;          // open at once
    std::chrono::milliseconds idle{10'000};  // without a byte from the peer
    std::size_t handlerThreads = 2;
    // Handler bodies run one at a time, so the handler may treat its requests as strictly
    // sequential; the answers are still written concurrently, so a slow reader delays no one.
    bool oneAtATime = false;
  };

  // Binds the first free port of `ports`, else one the system picks. Nothing is answered before
  // start().
  static core::Result<std::unique_ptr<LoopbackServer>> open(std::span<const std::uint16_t> ports, Handler handler,
                                                            Limits limits);
  static core::Result<std::unique_ptr<LoopbackServer>> open(std::span<const std::uint16_t> ports, Handler handler) {
    return open(ports, std::move(handler), Limits{});
  }
  // Binds exactly this port (0: one the system picks), or fails with the system's reason
  // ("Address already in use").
  static core::Result<std::unique_ptr<LoopbackServer>> listenOn(std::uint16_t port, Handler handler, Limits limits);
  // Stops, and waits for its threads (an answer being written is finished first).
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  bool listeningOnIPv6() const;

  // Starts answering.
  void start();
  // Stops listening and frees the port, and closes the idle connections; requests already read
  // still get their answer. Safe from a handler.
  void stop();

 private:
  class Listener;
  class Connections;
  LoopbackServer() = default;
  // Takes the bound IPv4 listener, and listens on ::1 with the same port where it can.
  void adopt(std::unique_ptr<Listener> v4, const std::shared_ptr<const Handler>& handler);

  std::uint16_t port_ = 0;
  std::shared_ptr<Connections> connections_;
  std::unique_ptr<Listener> v4_;
  std::unique_ptr<Listener> v6_;
};

}  // namespace shell
