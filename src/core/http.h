#pragma once
// The one HTTP client: every request the program makes of a web service goes through here, on the
// main thread's event loop, with a transfer time-out so that no call hangs for ever. A peer cannot
// run the program out of memory or keep a call going without end: an answer held in memory is
// capped, and a request has a limit on its whole duration as well as on its silences.
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

class QByteArray;

namespace core::http {

// ---- addresses -------------------------------------------------------------------------------

enum class Encoding {
  Component,  // all but letters, digits and "-._~" percent-encoded
  Form,       // as an HTML form sends it: a space is "+", "*" stays, "~" is encoded
};

// The UTF-8 text percent-encoded.
std::string percentEncode(std::string_view text, Encoding encoding = Encoding::Component);

using QueryItems = std::vector<std::pair<std::string_view, std::string_view>>;
// "key=value&key=value", keys and values encoded, in the given order.
std::string query(const QueryItems& items, Encoding encoding = Encoding::Component);

// "{code} {canonical reason}", e.g. "404 Not Found"; the code alone for a code without one here.
std::string statusText(int status);

// ---- requests --------------------------------------------------------------------------------

// What an answer held in memory may weigh, and how long a request may take in all.
inline constexpr std::int64_t kAnswerCap = 16 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kWholeRequestLimit{60'000};

// "16 MiB" for whole mebibytes, else "{n} bytes".
std::string sizeText(std::int64_t bytes);

struct Request {
  std::string method = "GET";  // "HEAD" is sent as a real HEAD: no body is waited for
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as it stands, with `contentType`
  std::string contentType = "application/json";
  std::chrono::milliseconds timeout{30'000};  // the longest silence while the answer comes
  // `send` only: the whole exchange, however steadily the bytes arrive.
  std::chrono::milliseconds wholeLimit = kWholeRequestLimit;
  // `send` only: the most bytes of body held; more ends the transfer (`Download` has its own).
  std::int64_t mostBytes = kAnswerCap;
  // Who answers, for the error texts: "Twitch" gives "Twitch's answer is larger than 16 MiB".
  std::string peer = "the server";
  // A request that changes state on the peer (creates, updates, deletes) must reach it at most
  // once: it goes on a connection of its own, and is never sent again when that connection closes
  // before the answer (which Qt would otherwise do by itself).
  bool atMostOnce = false;
  // False: a redirect is answered as it stands (its status and headers), not followed.
  bool followRedirects = true;
};

struct Reply {
  bool sent = false;      // false: no answer at all (no connection, TLS, time-out)
  bool timedOut = false;  // not sent because the time-out (or the whole-request limit) passed
  // Not sent because the body passed `mostBytes` (or its announced length did): the transfer was
  // ended there, and `error` and `cause` say so, naming the peer.
  bool tooLarge = false;
  int status = 0;
  std::string body;
  bool bodyComplete = true;  // false: the answer broke off before its body was all there
  std::optional<std::int64_t> contentLength;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, names as the peer wrote them
  // Whether the client saw anything go wrong (no answer, a broken body, a refusing status, a
  // refused redirect), and its description of it.
  bool failed = false;
  std::string error;
  // The same from the error code alone, for texts that must not carry the URL (which Qt's
  // description quotes, and which can hold a secret): "connection refused", "host not found".
  std::string cause;
  // An at-most-once request went out but no answer came back: the peer may have acted on it.
  bool outcomeUnknown = false;

  bool success() const { return sent && status >= 200 && status < 300; }
  // The first header of that name, matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::string statusText() const { return http::statusText(status); }
  // The body for an error text: empty when it broke off, for a part of one reads as nonsense.
  std::string readableBody() const { return bodyComplete ? body : std::string(); }
  // The error for a failed reply, with `text`: TimedOut or Transport without an answer, Refused
  // (with the status) for a status other than 2xx, Transport for a body that broke off.
  Error failure(std::string text) const;
};

QCoro::Task<Reply> send(Request request);

// A download handed over as it arrives, for answers too large to hold twice. For a successful
// answer, `started` is called once with the announced length before any chunk (also when the body
// is empty), then `chunk` for every piece; the reply's body stays empty. Only the transfer
// time-out applies (a large file takes long), and a size cap only when the caller sets one.
struct Download;

// Ends a running download from outside it (a time limit of the caller's own); main thread only.
class Abort {
 public:
  // Stops the transfer now, or the one about to start; the reply comes back failed and unsent
  // or with its body incomplete.
  void abort();
  bool aborted() const { return aborted_; }

 private:
  friend QCoro::Task<Reply> download(Request request, Download sink);
  bool aborted_ = false;
  std::function<void()> stop_;
};

struct Download {
  std::function<void(std::optional<std::int64_t> contentLength)> started;
  std::function<void(const QByteArray& chunk)> chunk;
  std::shared_ptr<Abort> abort;  // optional
  // More body than this (or an announced length above it) ends the transfer, failed and tooLarge.
  std::optional<std::int64_t> mostBytes;
};
QCoro::Task<Reply> download(Request request, Download sink);

}  // namespace core::http
