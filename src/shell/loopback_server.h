#pragma once
// A small HTTP server that only this machine can reach, for the pages and callbacks a browser
// brings back to the program (sign-in redirects). It listens on 127.0.0.1, and on ::1 with the
// same port where the machine has IPv6; it answers only requests whose Host names a loopback
// address with its port (a page elsewhere cannot reach it through a name that resolves here;
// they get 403 "Forbidden").
//
// It is one event loop on a thread of its own: connections cost no thread, so idle or trickling
// clients hold up nobody, and the handler runs on that thread, one request at a time in the order
// the requests' heads came in. A request's head must arrive whole within `Limits::headers`, and a
// kept-alive connection may stay silent between requests for `Limits::keepAlive`. Framing is
// strict HTTP/1.1: a head that could be read two ways (two Content-Lengths, Content-Length with
// Transfer-Encoding, whitespace before a colon, a coding other than chunked) gets 400 (501 for a
// known coding it does not decode) and the connection closes; so does an HTTP/1.1 request without
// Host (400). A body is never read: the connection closes after the answer to a request that has
// one. Every method of implementedMethod() reaches the handler alike; any other gets 501 Not
// Implemented, as a method HTTP does not know would (methods are case-sensitive: "get" is one).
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

  // Runs on the server's thread, one request at a time.
  using Handler = std::function<Answer(const Request&)>;

  struct Limits {
    // Open at once. A newcomer beyond it pushes out the connection silent longest among those
    // without a whole request; when every one has a request waiting, newcomers wait in the
    // system's queue until one closes. The open-file limit may lower it further.
    std::size_t connections = 4096;
    // From a connection's start, or a request's first byte, to the end of its head.
    std::chrono::milliseconds headers{10'000};
    // Between an answer and the first byte of the next request on the same connection.
    std::chrono::milliseconds keepAlive{30'000};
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
  // Stops, closes every connection and joins the server's thread.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  bool listeningOnIPv6() const;

  // Starts answering, on the server's own thread.
  void start();
  // Stops listening and frees the port before it returns, and closes the connections that wait
  // for a request; an answer being written still goes out. Safe from a handler.
  void stop();

 private:
  class Engine;
  explicit LoopbackServer(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

// GET, HEAD, POST, PUT, DELETE, OPTIONS and PATCH, matched case-sensitively, as methods are.
bool implementedMethod(std::string_view method);

// Raises this process's soft limit of open files to its hard limit, so that many connections do
// not run a stock desktop's limit of 1,024 out. Called by every server's open.
void raiseOpenFileLimit();

}  // namespace shell
