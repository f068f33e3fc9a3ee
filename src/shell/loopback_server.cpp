#include "shell/loopback_server.h"

#include <sys/resource.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <future>
#include <list>
#include <thread>

#include <fmt/format.h>

#include "core/logging.h"

namespace shell {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

auto log() { return core::log("shell"); }

// A head longer than this is refused: no page or callback of ours sends one near it.
constexpr std::size_t kLongestHead = 16 * 1024;
constexpr std::size_t kMostFields = 100;
// How long a peer may take to read an answer.
constexpr auto kWriteLimit = 30s;
// After the system refuses a descriptor, accepting pauses this long instead of spinning.
constexpr auto kAcceptPause = 100ms;

// ---- The request head, read strictly (RFC 9112) ----

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool tokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), tokenChar); }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The elements of a comma-separated list, trimmed, the empty ones left out (RFC 9110 §5.6.1).
std::vector<std::string_view> listElements(std::string_view value) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start <= value.size();) {
    auto end = std::min(value.find(',', start), value.size());
    if (auto e = trimmed(value.substr(start, end - start)); !e.empty()) out.push_back(e);
    start = end + 1;
  }
  return out;
}

struct Head {
  std::string method;
  std::string target;
  bool http10 = false;
  std::vector<std::pair<std::string, std::string>> fields;

  const std::string* field(std::string_view name) const {
    for (const auto& [n, v] : fields)
      if (sameName(n, name)) return &v;
    return nullptr;
  }
};

struct Parsed {
  int refusal = 0;  // 400 or 501; 0 when the head reads one way only
  Head head;
  bool hasBody = false;
  bool keepAlive = true;
};

// Codings a server may know without decoding them: these get 501, anything else 400.
bool knownCoding(std::string_view name) {
  for (std::string_view known : {"gzip", "x-gzip", "deflate", "compress", "x-compress"})
    if (sameName(name, known)) return true;
  return false;
}

// How the body is framed, from the Content-Length and Transfer-Encoding fields.
int readFraming(Parsed& parsed) {
  std::optional<std::uint64_t> length;
  std::vector<std::string_view> codings;
  bool transferEncoding = false;
  for (const auto& [name, value] : parsed.head.fields) {
    if (sameName(name, "Content-Length")) {
      const auto elements = listElements(value);
      if (elements.empty()) return 400;
      for (auto e : elements) {
        std::uint64_t n = 0;
        if (!std::all_of(e.begin(), e.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::from_chars(e.data(), e.data() + e.size(), n).ec != std::errc())
          return 400;
        if (length && *length != n) return 400;
        length = n;
      }
    } else if (sameName(name, "Transfer-Encoding")) {
      transferEncoding = true;
      for (auto e : listElements(value)) codings.push_back(trimmed(e.substr(0, e.find(';'))));
    }
  }
  if (transferEncoding) {
    // Either field alone frames the body; both together could be read two ways. An HTTP/1.0
    // message has no transfer codings.
    if (length || parsed.head.http10 || codings.empty() || !sameName(codings.back(), "chunked")) return 400;
    for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
      if (sameName(codings[i], "chunked") || !knownCoding(codings[i])) return 400;
    }
    if (codings.size() > 1) return 501;
    parsed.hasBody = true;
  } else if (length && *length > 0) {
    parsed.hasBody = true;
  }
  return 0;
}

// `text` is the head without its final blank line's CR LF CR LF; lines end in CR LF.
Parsed parseHead(std::string_view text) {
  Parsed parsed;
  auto refuse = [&parsed](int status) {
    parsed.refusal = status;
    return parsed;
  };
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  for (auto line : lines)
    if (line.find_first_of("\r\n") != std::string_view::npos) return refuse(400);  // a bare CR or LF

  // request-line = method SP request-target SP HTTP-version
  const auto first = lines.front();
  const auto sp1 = first.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : first.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || first.find(' ', sp2 + 1) != std::string_view::npos) return refuse(400);
  const auto method = first.substr(0, sp1);
  const auto target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  const auto version = first.substr(sp2 + 1);
  if (!token(method) || target.empty() ||
      !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
    return refuse(400);
  if (version == "HTTP/1.0") parsed.head.http10 = true;
  else if (version != "HTTP/1.1") return refuse(400);
  parsed.head.method = method;
  parsed.head.target = target;

  if (lines.size() - 1 > kMostFields) return refuse(400);
  int hosts = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = lines[i];
    // A name runs up to the colon: whitespace there (or a folded line) could end it early for
    // one reader and not for another.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) return refuse(400);
    const auto value = trimmed(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }))
      return refuse(400);
    const auto name = line.substr(0, colon);
    if (sameName(name, "Host")) ++hosts;
    parsed.head.fields.emplace_back(name, value);
  }
  // One Host: two could name two hosts, and an HTTP/1.1 request must name one (RFC 9112 §3.2).
  // An HTTP/1.0 request may leave it out, and then no loopback check passes.
  if (hosts > 1 || (hosts == 0 && !parsed.head.http10)) return refuse(400);
  if (const int framing = readFraming(parsed)) return refuse(framing);
  // Methods are case-sensitive: "get" is no GET, but a method this server does not implement.
  if (!implementedMethod(method)) return refuse(501);

  parsed.keepAlive = !parsed.head.http10;
  if (const auto* connection = parsed.head.field("Connection")) {
    for (auto option : listElements(*connection)) {
      if (sameName(option, "close")) parsed.keepAlive = false;
      if (sameName(option, "keep-alive") && parsed.head.http10) parsed.keepAlive = true;
    }
  }
  return parsed;
}

// ---- The rules of the loopback servers ----

// Only the loopback names with our port: a page that points another name at this machine
// (DNS rebinding) is not answered.
bool loopbackHost(std::string_view host, std::uint16_t port) {
  const auto suffix = fmt::format(":{}", port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  host.remove_suffix(suffix.size());
  return sameName(host, "localhost") || host == "127.0.0.1" || host == "[::1]";
}

// The origins of the server's own pages. "[::1]" is left out: no URL the program hands out uses it.
bool ownOrigin(std::string_view origin, std::uint16_t port) {
  return origin == fmt::format("http://localhost:{}", port) || origin == fmt::format("http://127.0.0.1:{}", port);
}

bool fromAnotherSite(const Head& head, std::uint16_t port) {
  if (const auto* origin = head.field("Origin"); origin && !ownOrigin(*origin, port)) return true;
  const auto* site = head.field("Sec-Fetch-Site");
  return site && *site != "same-origin" && *site != "none";
}

constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\nForbidden";
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kNotImplemented =
    "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

std::string endpointText(const tcp::endpoint& at) { return fmt::format("{}:{}", at.address().to_string(), at.port()); }

}  // namespace

bool implementedMethod(std::string_view method) {
  for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
    if (method == known) return true;
  return false;
}

void raiseOpenFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

// The event loop, its listeners and its connections. Everything but start(), stop() and the
// destructor runs on the loop's thread.
class LoopbackServer::Engine {
 public:
  Engine(Handler handler, Limits limits) : handler_(std::move(handler)), limits_(limits), v4_(io_), v6_(io_) {
    // Two servers of one process, the program's own descriptors and a margin share the limit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
      const auto share = files.rlim_cur > 256 ? (files.rlim_cur - 128) / 2 : 64;
      limits_.connections = std::min<std::size_t>(limits_.connections, share);
    }
    limits_.connections = std::max<std::size_t>(limits_.connections, 1);
  }

  ~Engine() {
    if (thread_.joinable()) {
      asio::post(io_, [this] { finish(); });
      thread_.join();
    }
  }

  // Binds 127.0.0.1 at the port (0: the system picks); the system's reason when it cannot.
  core::Result<> bind(std::uint16_t port) {
    boost::system::error_code ec;
    if (bindOne(v4_, tcp::endpoint(asio::ip::address_v4::loopback(), port), ec)) {
      port_ = v4_.local_endpoint(ec).port();
      // Browsers may resolve "localhost" to ::1 first.
      boost::system::error_code ignored;
      if (!bindOne(v6_, tcp::endpoint(asio::ip::address_v6::loopback(), port_), ignored)) v6_.close(ignored);
      return {};
    }
    v4_.close();
    return core::fail(core::ErrorKind::Transport, ec.message());
  }

  std::uint16_t port() const { return port_; }
  bool ipv6() const { return v6_.is_open(); }

  void start() {
    if (thread_.joinable()) return;
    work_.emplace(io_.get_executor());
    thread_ = std::thread([this] {
      accept(v4_);
      if (v6_.is_open()) accept(v6_);
      io_.run();
    });
  }

  void stop() {
    // A handler stopping the server runs on its thread, which must not read thread_: start() may
    // still be storing it when the first request comes.
    if (io_.get_executor().running_in_this_thread() || !thread_.joinable()) {
      halt();
      return;
    }
    std::promise<void> done;
    asio::post(io_, [this, &done] {
      halt();
      done.set_value();
    });
    done.get_future().wait();
  }

 private:
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    // The time the connection's current phase (a head coming in, an answer going out, a quiet
    // keep-alive) ends; none while a request is answered. Each phase only moves it: the timer
    // wakes at the time it was set for and looks again, so a polling page's requests cost no
    // timer changes of their own.
    asio::steady_timer timer;
    Clock::time_point deadline = Clock::time_point::max();
    bool waiting = false;  // a wait of the timer is pending, for `waitingFor`
    Clock::time_point waitingFor;
    std::string peer;  // the peer's address, read once
    std::array<char, 4096> chunk{};
    std::string buffer;       // bytes read and not yet taken as a request
    std::size_t scanned = 0;  // where the search for the head's end goes on
    std::string answer;
    Clock::time_point lastHeard = Clock::now();
    bool answering = false;        // a whole request came in: not pushed out, answered next
    bool betweenRequests = false;  // kept alive after an answer, nothing of the next one yet
    bool closeAfter = false;
    bool closed = false;
    std::list<std::shared_ptr<Connection>>::iterator at;
  };
  using Ptr = std::shared_ptr<Connection>;

  static bool bindOne(tcp::acceptor& acceptor, const tcp::endpoint& at, boost::system::error_code& ec) {
    acceptor.open(at.protocol(), ec);
    if (ec) return false;
    // A port in TIME_WAIT may be bound again; another program's listening socket keeps it.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (at.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return !ec;
  }

  void accept(tcp::acceptor& acceptor) {
    if (!acceptor.is_open()) return;
    if (open_.size() >= limits_.connections && !oldestQuiet(nullptr)) {
      waiting_.push_back(&acceptor);  // the newcomers wait in the system's queue
      return;
    }
    acceptor.async_accept([this, &acceptor](boost::system::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors, or a connection that went before it was taken: try again shortly.
        auto pause = std::make_shared<asio::steady_timer>(io_, kAcceptPause);
        pause->async_wait([this, &acceptor, pause](boost::system::error_code) { accept(acceptor); });
        return;
      }
      auto newcomer = admit(std::move(socket));
      if (open_.size() > limits_.connections)
        if (auto oldest = oldestQuiet(newcomer.get())) close(oldest);
      accept(acceptor);
    });
  }

  // The connection silent longest among those without a whole request, other than `besides`.
  Ptr oldestQuiet(const Connection* besides) const {
    Ptr oldest;
    for (const auto& c : open_)
      if (!c->answering && c.get() != besides && (!oldest || c->lastHeard < oldest->lastHeard)) oldest = c;
    return oldest;
  }

  Ptr admit(tcp::socket socket) {
    boost::system::error_code ignored;
    // An answer goes out in one write, yet the peer's delayed acknowledgement would hold a
    // keep-alive poll otherwise.
    socket.set_option(tcp::no_delay(true), ignored);
    auto c = std::make_shared<Connection>(std::move(socket));
    c->peer = endpointText(c->socket.remote_endpoint(ignored));
    open_.push_front(c);
    c->at = open_.begin();
    expireIn(c, limits_.headers);
    read(c);
    return c;
  }

  void expireIn(const Ptr& c, std::chrono::milliseconds limit) {
    c->deadline = Clock::now() + limit;
    // A wait that ends later than the new limit is set again; one that ends sooner looks again.
    if (!c->waiting || c->waitingFor > c->deadline) wait(c);
  }

  // The phase's time is not counted while a whole request is answered.
  static void noDeadline(const Ptr& c) { c->deadline = Clock::time_point::max(); }

  // No wait reaches further than the shortest phase: a phase that follows ends no sooner than
  // that, so moving on to it never has to set the timer again.
  void wait(const Ptr& c) {
    const auto shortest = std::min({limits_.headers, limits_.keepAlive, std::chrono::milliseconds(kWriteLimit)});
    c->waiting = true;
    c->waitingFor = std::min(c->deadline, Clock::now() + shortest);
    c->timer.expires_at(c->waitingFor);  // a pending wait ends as aborted
    c->timer.async_wait([this, c](boost::system::error_code ec) {
      if (ec == asio::error::operation_aborted || c->closed) return;
      c->waiting = false;
      if (c->deadline == Clock::time_point::max()) return;
      if (Clock::now() >= c->deadline) return close(c);
      wait(c);
    });
  }

  void read(const Ptr& c) {
    c->socket.async_read_some(asio::buffer(c->chunk), [this, c](boost::system::error_code ec, std::size_t n) {
      if (c->closed) return;
      if (ec) return close(c);
      // The first byte of a request after an answer starts the time its head may take.
      if (std::exchange(c->betweenRequests, false)) expireIn(c, limits_.headers);
      c->lastHeard = Clock::now();
      c->buffer.append(c->chunk.data(), n);
      if (!takeRequest(c)) read(c);
    });
  }

  // Answers the request whose head is in the buffer, if one is whole; false when more bytes are
  // needed.
  bool takeRequest(const Ptr& c) {
    // Empty lines before a request are skipped (RFC 9112 §2.2).
    const auto lead = c->buffer.find_first_not_of("\r\n");
    if (lead == std::string::npos) {
      if (c->buffer.size() > 2) c->buffer.erase(0, c->buffer.size() - 1);
      c->scanned = 0;
      return false;
    }
    if (lead > 0) {
      c->buffer.erase(0, lead);
      c->scanned = 0;
    }
    const auto end = c->buffer.find("\r\n\r\n", c->scanned);
    if (end == std::string::npos) {
      if (c->buffer.size() <= kLongestHead) {
        c->scanned = c->buffer.size() > 3 ? c->buffer.size() - 3 : 0;
        return false;
      }
      writeAndClose(c, std::string(kBadRequest));
      return true;
    }
    c->answering = true;
    noDeadline(c);
    auto parsed = parseHead(std::string_view(c->buffer).substr(0, end));
    c->buffer.erase(0, end + 4);
    c->scanned = 0;
    answer(c, parsed);
    return true;
  }

  void answer(const Ptr& c, Parsed& parsed) {
    if (parsed.refusal) return writeAndClose(c, std::string(parsed.refusal == 501 ? kNotImplemented : kBadRequest));
    const auto& head = parsed.head;
    const auto* host = head.field("Host");
    if (!host || !loopbackHost(*host, port_)) {
      log()->warn("Refused a loopback request for another host: {}", host ? *host : "");
      return writeAndClose(c, std::string(kForbidden));
    }
    Request request;
    request.method = head.method;
    const auto question = head.target.find('?');
    request.path = head.target.substr(0, question);
    if (question != std::string::npos) request.query = head.target.substr(question + 1);
    request.peer = c->peer;
    request.fromAnotherSite = fromAnotherSite(head, port_);
    Answer reply;
    try {
      reply = handler_(request);
    } catch (const std::exception& e) {
      log()->error("A loopback request failed: {}", e.what());
      reply = Answer{.status = 500, .body = "Internal Server Error"};
    }
    if (reply.exact) return writeAndClose(c, std::move(*reply.exact));

    // The body is never read: the connection closes after the answer, so that no part of it is
    // taken for the next request.
    const bool close = parsed.hasBody || !parsed.keepAlive;
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
    if (!reply.body.empty()) out += fmt::format("Content-Type: {}\r\n", reply.contentType);
    if (reply.shareWithOwnPages) {
      out += "Vary: Origin\r\n";
      if (const auto* origin = head.field("Origin"); origin && ownOrigin(*origin, port_))
        out += fmt::format("Access-Control-Allow-Origin: {}\r\n", *origin);
    }
    for (const auto& [name, value] : reply.headers) out += fmt::format("{}: {}\r\n", name, value);
    out += fmt::format("Content-Length: {}\r\n", reply.body.size());
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (head.method != "HEAD") out += reply.body;
    write(c, std::move(out), close);
  }

  void writeAndClose(const Ptr& c, std::string bytes) {
    c->answering = true;
    noDeadline(c);
    write(c, std::move(bytes), true);
  }

  void write(const Ptr& c, std::string bytes, bool closeAfter) {
    c->answer = std::move(bytes);
    c->closeAfter = closeAfter;
    expireIn(c, kWriteLimit);
    asio::async_write(c->socket, asio::buffer(c->answer), [this, c](boost::system::error_code ec, std::size_t) {
      if (c->closed) return;
      if (ec || c->closeAfter || stopped_) return close(c);
      c->answer.clear();
      c->answering = false;
      c->lastHeard = Clock::now();
      // It may be pushed out now: a listener that waited for room takes the next newcomer.
      resumeAccepting();
      if (!c->buffer.empty()) {
        // A request sent right behind the last one takes its turn after those already waiting.
        expireIn(c, limits_.headers);
        asio::post(io_, [this, c] {
          if (!c->closed && !takeRequest(c)) read(c);
        });
        return;
      }
      c->betweenRequests = true;
      expireIn(c, limits_.keepAlive);
      read(c);
    });
  }

  void close(const Ptr& c) {
    if (c->closed) return;
    c->closed = true;
    boost::system::error_code ignored;
    c->timer.cancel();
    c->socket.shutdown(tcp::socket::shutdown_both, ignored);
    c->socket.close(ignored);
    open_.erase(c->at);
    resumeAccepting();
  }

  // A connection went, or may be pushed out: a listener that waited for room takes the next
  // newcomer.
  void resumeAccepting() {
    for (auto* acceptor : std::exchange(waiting_, {})) accept(*acceptor);
  }

  void halt() {
    stopped_ = true;
    waiting_.clear();
    boost::system::error_code ignored;
    v4_.close(ignored);
    v6_.close(ignored);
    std::vector<Ptr> quiet;
    for (auto& c : open_)
      if (!c->answering) quiet.push_back(c);
    for (auto& c : quiet) close(c);
  }

  // On the loop's thread, before it ends: nothing stays open, so run() returns.
  void finish() {
    halt();
    std::vector<Ptr> all(open_.begin(), open_.end());
    for (auto& c : all) close(c);
    work_.reset();
  }

  Handler handler_;
  Limits limits_;
  asio::io_context io_;
  tcp::acceptor v4_;
  tcp::acceptor v6_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
  std::list<Ptr> open_;
  std::vector<tcp::acceptor*> waiting_;
  // Keeps the loop running, with or without listeners, until the server ends.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
};

LoopbackServer::LoopbackServer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

LoopbackServer::~LoopbackServer() = default;

core::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(std::span<const std::uint16_t> ports,
                                                                   Handler handler, Limits limits) {
  raiseOpenFileLimit();
  auto engine = std::make_unique<Engine>(std::move(handler), limits);
  bool bound = false;
  for (auto port : ports)
    if (port != 0 && engine->bind(port)) {
      bound = true;
      break;
    }
  if (!bound && !engine->bind(0)) return core::fail(core::ErrorKind::Transport, "no loopback port could be bound");
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(engine)));
}

core::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::listenOn(std::uint16_t port, Handler handler,
                                                                       Limits limits) {
  raiseOpenFileLimit();
  auto engine = std::make_unique<Engine>(std::move(handler), limits);
  if (auto bound = engine->bind(port); !bound) return core::fail(std::move(bound.error()));
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(engine)));
}

std::uint16_t LoopbackServer::port() const { return engine_->port(); }
bool LoopbackServer::listeningOnIPv6() const { return engine_->ipv6(); }
void LoopbackServer::start() { engine_->start(); }
void LoopbackServer::stop() { engine_->stop(); }

}  // namespace shell
