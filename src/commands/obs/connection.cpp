#include "commands/obs/connection.h"

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QRandomGenerator>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <coroutine>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>

#include "commands/obs/activity.h"
#include "commands/obs/call.h"
#include "commands/settings.h"
#include "commands/storage.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace obs {

namespace {

// Outputs for the stream, recording and replay-buffer states the page follows; InputVolumeMeters
// (not part of obs-websocket's "All") for the mixer's meters.
constexpr std::uint32_t kOutputsSubscription = 1u << 6;
constexpr std::uint32_t kInputVolumeMetersSubscription = 1u << 16;
constexpr std::uint32_t kEventSubscriptions = kOutputsSubscription | kInputVolumeMetersSubscription;
constexpr const char* kSubprotocol = "obswebsocket.json";

auto log() { return core::log("obs"); }

// What the socket delivered, in arrival order.
struct Incoming {
  enum class Kind { Opened, Text, Binary, Pong, Error, Closed };
  Kind kind = Kind::Closed;
  QString text;
  QByteArray bytes;
  QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
  std::string description;
  // For Error and Closed: the code and reason of the peer's close frame (1000 without one).
  int closeCode = 1000;
  std::string closeReason;
};

// obs-websocket's own close codes: 4009 a refused password, 4011 a session OBS ended and asks
// clients not to resume by themselves.
constexpr int kAuthenticationFailed = 4009;
constexpr int kSessionInvalidated = 4011;
bool isObsCloseCode(int code) { return code >= 4000 && code < 5000; }

using SteadyClock = std::chrono::steady_clock;

constexpr qint64 kLongestMessage = qint64(64) << 20;
// A text longer than this is parsed on a worker, and what comes after it waits for it: parsing a
// screenshot's tens of MiB on the event loop would hold every page command meanwhile.
constexpr qsizetype kParsedOnTheLoop = 256 * 1024;

}  // namespace

// The reading half of one socket. During the handshake the items queue up and connect_obs awaits
// them one by one; once the reader is attached, every item goes straight to it, in order.
class Inbox {
 public:
  Inbox() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { wake(); });
  }

  struct Next {
    Inbox* inbox;
    std::chrono::milliseconds limit;
    bool await_ready() const { return inbox->ready(); }
    void await_suspend(std::coroutine_handle<> h) {
      inbox->waiter_ = h;
      inbox->timer_.start(limit);
    }
    // nullopt when the limit passed with nothing delivered.
    std::optional<Incoming> await_resume() { return inbox->take(); }
  };
  Next next(std::chrono::milliseconds limit) { return Next{this, limit}; }

  void push(Incoming item) {
    if (closed_) return;
    if (item.kind == Incoming::Kind::Closed) closed_ = true;
    if (reader_) return reader_(item);
    queue_.push_back(std::move(item));
    wake();
  }

  // Hands everything queued so far, then everything that comes, to the reader.
  void attach(std::function<void(const Incoming&)> reader) {
    reader_ = std::move(reader);
    while (!queue_.empty()) {
      auto item = std::move(queue_.front());
      queue_.pop_front();
      reader_(item);
    }
  }

 private:
  bool ready() const { return !queue_.empty(); }
  std::optional<Incoming> take() {
    if (queue_.empty()) return std::nullopt;
    auto item = std::move(queue_.front());
    queue_.pop_front();
    return item;
  }
  // Resumed through the event loop: never inside the socket's own signal.
  void wake() {
    timer_.stop();
    if (auto h = std::exchange(waiter_, nullptr)) core::post([h] { h.resume(); });
  }

  std::deque<Incoming> queue_;
  std::coroutine_handle<> waiter_;
  QTimer timer_;
  std::function<void(const Incoming&)> reader_;
  bool closed_ = false;
};

namespace {

std::shared_ptr<Inbox> wire(QWebSocket* socket) {
  // A screenshot comes as one message of a few MiB; more than this is no answer of OBS's, and Qt
  // closes the connection rather than gather it.
  socket->setMaxAllowedIncomingFrameSize(kLongestMessage);
  socket->setMaxAllowedIncomingMessageSize(kLongestMessage);
  auto inbox = std::make_shared<Inbox>();
  using K = Incoming::Kind;
  QObject::connect(socket, &QWebSocket::connected, socket, [inbox] { inbox->push(Incoming{.kind = K::Opened}); });
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                   [inbox](const QString& text) { inbox->push(Incoming{.kind = K::Text, .text = text}); });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                   [inbox](const QByteArray& bytes) { inbox->push(Incoming{.kind = K::Binary, .bytes = bytes}); });
  QObject::connect(socket, &QWebSocket::pong, socket, [inbox] { inbox->push(Incoming{.kind = K::Pong}); });
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [inbox, socket](QAbstractSocket::SocketError error) {
    inbox->push(Incoming{.kind = K::Error,
                         .error = error,
                         .description = socket->errorString().toStdString(),
                         .closeCode = static_cast<int>(socket->closeCode()),
                         .closeReason = socket->closeReason().toStdString()});
  });
  QObject::connect(socket, &QWebSocket::disconnected, socket, [inbox, socket] {
    inbox->push(Incoming{.kind = K::Closed,
                         .closeCode = static_cast<int>(socket->closeCode()),
                         .closeReason = socket->closeReason().toStdString()});
  });
  return inbox;
}

// Drops a socket that never became a connection.
void discard(QWebSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

std::string toUtf8(const Incoming& item) {
  return item.kind == Incoming::Kind::Text ? item.text.toStdString() : item.bytes.toStdString();
}

// A version 4 UUID. Request ids only have to differ, so they come from the fast seeded generator
// rather than from the system's entropy on every request.
std::string newRequestId() {
  std::uint8_t bytes[16];
  QRandomGenerator::global()->fillRange(reinterpret_cast<std::uint32_t*>(bytes), 4);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0f]);
  }
  return id;
}

// The Request frame as text, written straight out: its fixed members need no JSON object.
QString requestFrame(const std::string& type, const std::string& id, const std::optional<Json>& data) {
  std::string text = R"({"op":6,"d":{"requestType":)";
  text += core::json::dump(Json(type));
  text += R"(,"requestId":")";
  text += id;  // hexadecimal digits and dashes only
  text += '"';
  if (data) {
    text += R"(,"requestData":)";
    text += core::json::dump(*data);
  }
  text += "}}";
  return QString::fromStdString(text);
}

std::string sha256Base64(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
      .toBase64()
      .toStdString();
}

// The largest linear value over every channel of one input; 0.0 for silence or no channels.
double levelOf(const Json& levels) {
  double level = 0.0;
  for (const auto& channel : levels) {
    if (!channel.is_array()) continue;
    for (const auto& value : channel)
      if (value.is_number()) level = std::max(level, value.get<double>());
  }
  return level;
}

void storeMeters(const Json& inputs) {
  AUDIO_LEVELS().with([&](auto& table) {
    for (const auto& input : inputs) {
      if (!input.is_object()) continue;
      auto name = input.find("inputName");
      auto levels = input.find("inputLevelsMul");
      if (name == input.end() || !name->is_string() || levels == input.end() || !levels->is_array()) continue;
      table[name->get<std::string>()] = levelOf(*levels);
    }
  });
}

// The page's name of the output whose state an OBS event reports.
std::optional<std::string_view> outputOfEvent(const Json& type) {
  if (type == "StreamStateChanged") return "stream";
  if (type == "RecordStateChanged") return "record";
  if (type == "ReplayBufferStateChanged") return "replay_buffer";
  return std::nullopt;
}

// One output state event of OBS, as the page's "obs-output-state-changed".
void forwardOutputState(std::string_view output, const Json& data, const EventSink& emit) {
  auto active = data.find("outputActive");
  auto state = data.find("outputState");
  if (active == data.end() || !active->is_boolean() || state == data.end() || !state->is_string()) {
    log()->debug("Ignored a {} state event without outputActive and outputState", output);
    return;
  }
  Json payload = Json::object();
  payload["output"] = output;
  payload["active"] = *active;
  payload["state"] = *state;
  if (emit) emit("obs-output-state-changed", std::move(payload));
}

// The answer of one handshake read, or the error text for it.
core::Result<OBSMessage> readHandshakeFrame(std::optional<Incoming> item, const char* endedText,
                                             const char* parseText) {
  if (!item) return core::fail("OBS did not answer the handshake within 10 seconds");
  switch (item->kind) {
    case Incoming::Kind::Closed:
    case Incoming::Kind::Error:
      // OBS says why it ends a handshake in its close frame; the read error that may come first
      // already carries it.
      if (auto text = close_text(item->closeCode, item->closeReason, endedText); !text.empty())
        return core::fail(core::ErrorKind::Refused, std::move(text), item->closeCode);
      if (item->kind == Incoming::Kind::Closed) return core::fail(endedText);
      return core::fail(fmt::format("WebSocket error: {}", item->description));
    case Incoming::Kind::Opened:
    case Incoming::Kind::Pong:
      return core::fail(endedText);
    case Incoming::Kind::Text:
    case Incoming::Kind::Binary:
      break;
  }
  auto frame = core::json::readText<OBSMessage>(toUtf8(*item));
  if (!frame) return core::fail(fmt::format("{}: {}", parseText, frame.error()));
  return std::move(*frame);
}

std::string refusedText(const std::string& host, std::uint16_t port) {
  return fmt::format(
      "Couldn't reach OBS at {}:{}. Make sure OBS is running and the WebSocket server is enabled: in OBS go to "
      "Tools → WebSocket Server Settings and check \"Enable WebSocket server\" (port {}). If you set a server "
      "password there, enter the same one here.",
      host, port, port);
}

// Opens the socket and runs the handshake. On success the socket is connected, identified and its
// inbox still holds whatever OBS sent after the Identified.
QCoro::Task<core::Result<>> handshake(QWebSocket* socket, Inbox& inbox, const OBSConnectionConfig& config,
                                      const std::string& url, std::chrono::milliseconds bound) {
  QWebSocketHandshakeOptions options;
  options.setSubprotocols({QString::fromLatin1(kSubprotocol)});
  socket->open(QUrl(QString::fromStdString(url)), options);

  auto pendingOpened = inbox.next(bound);
  auto opened = co_await std::move(pendingOpened);
  if (!opened) co_return core::fail("OBS did not answer the handshake within 10 seconds");
  if (opened->kind != Incoming::Kind::Opened) {
    const bool reported = opened->kind == Incoming::Kind::Error;
    const auto error = reported ? opened->error : socket->error();
    const auto description = reported ? opened->description : socket->errorString().toStdString();
    // Qt reports a refused upgrade with the same code as a refused TCP connection; only the latter
    // means that nothing listens there.
    const bool upgradeRefused = description.find("processHandshake") != std::string::npos;
    if (error == QAbstractSocket::ConnectionRefusedError && !upgradeRefused)
      co_return core::fail(refusedText(config.host, config.port));
    co_return core::fail(fmt::format("Failed to connect to OBS: {}", description));
  }

  auto pendingNext = inbox.next(bound);
  auto hello = readHandshakeFrame(co_await std::move(pendingNext), "No hello message received", "Failed to parse hello");
  if (!hello) co_return core::fail(hello.error());
  log()->debug("Received OBS Hello: op {} d {}", hello->op, core::json::dump(hello->d));

  std::optional<std::string> authentication;
  if (hello->d.is_object() && hello->d.contains("authentication")) {
    if (!config.password) co_return core::fail("OBS requires authentication but no password provided");
    const Json& auth = hello->d["authentication"];
    auto text = [&](const char* key) -> std::string {
      if (!auth.is_object()) return {};
      auto it = auth.find(key);
      return it != auth.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    authentication = generate_auth(*config.password, text("salt"), text("challenge"));
  }

  if (socket->state() != QAbstractSocket::ConnectedState ||
      socket->sendTextMessage(QString::fromStdString(core::json::dump(identify_frame(authentication)))) <= 0)
    co_return core::fail(fmt::format("Failed to send identify: {}", socket->errorString().toStdString()));

  auto pendingNext2 = inbox.next(bound);
  auto identified = readHandshakeFrame(co_await std::move(pendingNext2), "No identified message received",
                                       "Failed to parse identified");
  if (!identified) co_return core::fail(identified.error());
  if (identified->op != 2) co_return core::fail(fmt::format("Expected Identified (op:2), got op:{}", identified->op));
  co_return core::Result<>{};
}

}  // namespace


// ---- the connection --------------------------------------------------------------------------

class Link {
 public:
  Link(QWebSocket* socket, SharedState& state, EventSink emit)
      : socket(socket), state(&state), emit(std::move(emit)), lastHeard(SteadyClock::now()) {
    sweep_.setSingleShot(true);
    sweep_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sweep_, &QTimer::timeout, [this] { sweepNow(); });
  }

  QPointer<QWebSocket> socket;
  SharedState* state;
  EventSink emit;
  PendingTable pending;
  SteadyClock::time_point lastHeard;
  bool released = false;

  std::chrono::milliseconds requestLimit() const {
    return state->with([](const State& obs) { return obs.limits.request; });
  }

  // Makes sure the sweep comes by the time this deadline falls due.
  void track(SteadyClock::time_point deadline) {
    if (!sweep_.isActive() || deadline < sweepDue_) arm(deadline);
  }

  // We let the connection go: nothing is swept any more, and the calls still waiting see their
  // channel closed.
  void release() {
    released = true;
    sweep_.stop();
    auto waiting = pending.with([](auto& table) { return std::exchange(table, {}); });
    waiting.clear();
  }

 private:
  void arm(SteadyClock::time_point due) {
    sweepDue_ = due;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - SteadyClock::now());
    sweep_.start(std::max(wait, std::chrono::milliseconds(0)));
  }

  // The one deadline sweep of the connection: ends the requests whose time ran out and then asks
  // with a ping whether OBS is still there. When nothing at all comes back within the silence
  // bound, not even the pong, the connection is gone.
  void sweepNow() {
    if (released) return;
    const auto now = SteadyClock::now();
    std::vector<std::shared_ptr<ResponseSender>> expired;
    auto next = SteadyClock::time_point::max();
    pending.with([&](auto& table) {
      for (auto it = table.begin(); it != table.end();) {
        if (it->second.deadline <= now) {
          expired.push_back(std::move(it->second.sender));
          it = table.erase(it);
        } else {
          next = std::min(next, it->second.deadline);
          ++it;
        }
      }
    });
    if (probe_ && lastHeard > *probe_) probe_.reset();
    if (probe_ && now >= *probe_ + silence()) {
      log()->warn("OBS sent nothing for {} ms, not even an answer to a ping; the connection is gone",
                  std::chrono::duration_cast<std::chrono::milliseconds>(now - lastHeard).count());
      for (auto& sender : expired) sender->send(std::nullopt);
      if (socket) socket->abort();
      return;
    }
    if (!expired.empty() && !probe_ && socket) {
      probe_ = now;
      socket->ping();
    }
    if (probe_) next = std::min(next, *probe_ + silence());
    if (next != SteadyClock::time_point::max()) arm(next);
    for (auto& sender : expired) sender->send(std::nullopt);
  }

  std::chrono::milliseconds silence() const {
    return state->with([](const State& obs) { return obs.limits.silence; });
  }

  QTimer sweep_;
  SteadyClock::time_point sweepDue_;
  std::optional<SteadyClock::time_point> probe_;  // when the unanswered ping went out
};

class Connection {
 public:
  explicit Connection(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    link_->release();
    QWebSocket* socket = link_->socket.data();
    if (!socket) return;
    if (socket->state() == QAbstractSocket::UnconnectedState) {
      socket->deleteLater();
      return;
    }
    // The socket goes once the close handshake is over; a peer that never answers the close is cut.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
    QTimer::singleShot(3000, socket, [socket] { socket->deleteLater(); });
    socket->close();
  }

  const std::shared_ptr<Link>& link() const { return link_; }

  // Writes one text frame; the error is the client's description.
  core::Result<> send(const QString& text) {
    QWebSocket* socket = link_->socket.data();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return core::fail("the WebSocket is closed");
    if (socket->sendTextMessage(text) <= 0) return core::fail(socket->errorString().toStdString());
    return {};
  }

 private:
  std::shared_ptr<Link> link_;
};

namespace {

// ---- reading ---------------------------------------------------------------------------------

// The op and the payload of a frame, the payload moved out of the parsed text.
struct Frame {
  std::int64_t op = 0;
  Json d;
};

std::optional<Frame> takeFrame(Json& parsed) {
  if (!parsed.is_object()) return std::nullopt;
  auto op = parsed.find("op");
  auto d = parsed.find("d");
  if (op == parsed.end() || !op->is_number_integer() || d == parsed.end()) return std::nullopt;
  return Frame{op->get<std::int64_t>(), std::move(*d)};
}

// One incoming text frame while connected, parsed.
void route(Link& link, core::Result<Json> parsed) {
  if (!parsed) return;
  auto frame = takeFrame(*parsed);
  if (!frame || !frame->d.is_object()) return;
  if (frame->op == 7) {
    auto id = frame->d.find("requestId");
    if (id == frame->d.end() || !id->is_string()) return;
    std::shared_ptr<ResponseSender> sender;
    link.pending.with([&](auto& table) {
      auto it = table.find(id->get_ref<const std::string&>());
      if (it == table.end()) return;
      sender = std::move(it->second.sender);
      table.erase(it);
    });
    // The caller runs on at once, as it would from a bare socket's signal: an answer costs no
    // extra turn of the event loop.
    if (sender) sender->sendInline(Outcome(std::move(frame->d)));
    return;
  }
  if (frame->op == 5) {
    auto type = frame->d.find("eventType");
    auto data = frame->d.find("eventData");
    if (type == frame->d.end() || data == frame->d.end() || !data->is_object()) return;
    if (*type == "InputVolumeMeters") {
      auto inputs = data->find("inputs");
      if (inputs != data->end() && inputs->is_array()) storeMeters(*inputs);
    } else if (auto output = outputOfEvent(*type)) {
      forwardOutputState(*output, *data, link.emit);
    }
  }
}

// ---- healing ---------------------------------------------------------------------------------

// Reconnection after a lost connection: at most one loop, which goes on while its generation is
// the current one. Every connect, disconnect and exit moves the generation on. Main thread only.
struct Healing {
  std::uint64_t generation = 0;
  const SharedState* state = nullptr;  // whose connection the running loop makes again
};

Healing& healing() {
  static Healing h;
  return h;
}

Json connectionEvent(bool connected, bool reconnecting, std::optional<std::string> error = std::nullopt) {
  Json payload = {{"connected", connected}, {"reconnecting", reconnecting}};
  if (error) payload["error"] = std::move(*error);
  return payload;
}

QCoro::Task<core::Result<>> establish(OBSConnectionConfig config, SharedState& state, EventSink emit,
                                      std::optional<std::uint64_t> generation);

QCoro::Task<> reconnect(std::uint64_t generation, OBSConnectionConfig config, SharedState* state, EventSink emit) {
  for (int attempt = 1;; ++attempt) {
    auto pendingSleep = core::clock().sleep(reconnect_delay(attempt));
    co_await std::move(pendingSleep);
    if (healing().generation != generation) co_return;
    log()->debug("Reconnecting to OBS at ws://{}:{} (attempt {})", config.host, config.port, attempt);
    auto trying = establish(config, *state, emit, generation);
    auto made = co_await std::move(trying);
    if (healing().generation != generation) co_return;  // made, or given up by a connect or disconnect
    if (made) co_return;
    const int code = made.error().status;
    if (made.error().kind == core::ErrorKind::Refused && (code == kAuthenticationFailed || code == kSessionInvalidated)) {
      log()->warn("OBS refused the reconnection: {}; not trying again", made.error().text);
      ++healing().generation;
      emit(kConnectionEvent, connectionEvent(false, false, made.error().text));
      co_return;
    }
    if (attempt == 1) log()->info("OBS is not back yet: {}", made.error().text);
  }
}

// The reader saw the socket end without our asking: OBS quit or crashed, the network went, or the
// sweep found OBS silent.
QCoro::Task<> onLost(std::shared_ptr<Link> link, int code, std::string reason) {
  {
    auto pendingSlot = OBS_WS().lock();
    auto slot = co_await std::move(pendingSlot);
    if (!*slot || (*slot)->link() != link) co_return;  // already let go of
    slot->reset();  // ends the calls still waiting with "Response channel closed"
  }
  SharedState& state = *link->state;
  const OBSConnectionConfig config = state.with([](State& obs) {
    obs.connected = false;
    obs.streaming = false;
    obs.recording = false;
    return OBSConnectionConfig{obs.host, obs.port, obs.password};
  });
  AUDIO_LEVELS().with([](auto& levels) { levels.clear(); });

  // OBS asks clients not to come back by themselves after these two.
  const bool heal = code != kAuthenticationFailed && code != kSessionInvalidated;
  std::optional<std::string> why;
  if (code == kAuthenticationFailed) why = "OBS refused the password (authentication failed)";
  else if (code == kSessionInvalidated) why = close_text(code, reason, "OBS ended the session");
  log()->warn("Lost the connection to OBS{}{}", why ? ": " + *why : std::string(), heal ? "; reconnecting" : "");
  const std::uint64_t generation = ++healing().generation;
  link->emit(kConnectionEvent, connectionEvent(false, heal, why));
  if (!heal) co_return;
  healing().state = &state;
  core::spawn(reconnect(generation, config, &state, link->emit), "OBS reconnection");
}

}  // namespace

core::Guarded<std::map<std::string, double>>& AUDIO_LEVELS() {
  static core::Guarded<std::map<std::string, double>> levels;
  return levels;
}

std::string generate_auth(const std::string& password, const std::string& salt, const std::string& challenge) {
  return sha256Base64(sha256Base64(password + salt) + challenge);
}

Json identify_frame(const std::optional<std::string>& authentication) {
  Json d = Json::object();
  d["rpcVersion"] = 1;
  if (authentication) d["authentication"] = *authentication;
  d["eventSubscriptions"] = kEventSubscriptions;
  Json frame = Json::object();
  frame["op"] = 1;
  frame["d"] = std::move(d);
  return frame;
}

std::chrono::seconds reconnect_delay(int attempt) {
  if (attempt >= 6) return std::chrono::seconds(30);
  return std::chrono::seconds(1 << std::max(attempt - 1, 0));
}

std::string close_text(int code, const std::string& reason, const std::string& ended) {
  if (code == kAuthenticationFailed) return "OBS refused the password (authentication failed)";
  if (!isObsCloseCode(code)) return {};
  if (reason.empty()) return fmt::format("{} (OBS closed the connection with code {})", ended, code);
  return fmt::format("{} (OBS closed the connection with code {}: {})", ended, code, reason);
}

namespace {

// Hands the items of one connection to `route` in their order, a long text parsed on a worker
// while those behind it wait.
struct Reader : std::enable_shared_from_this<Reader> {
  std::shared_ptr<Link> link;
  std::deque<Incoming> held;
  bool parsing = false;

  void take(const Incoming& item) {
    if (parsing) held.push_back(item);
    else deliver(item);
  }

  void deliver(const Incoming& item) {
    if (!link) return;
    if (item.kind == Incoming::Kind::Closed) {
      log()->info("OBS WebSocket reader ended");
      // Handled from the event loop: never inside the socket's own signal.
      if (!link->released)
        core::post([link = link, code = item.closeCode, reason = item.closeReason] {
          core::spawn(onLost(link, code, reason), "OBS lost connection");
        });
      link.reset();
      return;
    }
    link->lastHeard = SteadyClock::now();
    if (item.kind != Incoming::Kind::Text) return;
    if (item.text.size() <= kParsedOnTheLoop) return route(*link, core::json::parse(item.text.toStdString()));
    parsing = true;
    core::spawn(parseAside(weak_from_this(), item.text), "OBS message parse");
  }

  // In a record of its own: a task of a bare result of JSON does not compile with g++ 12.
  struct Parsed {
    core::Result<Json> json;
  };

  static QCoro::Task<> parseAside(std::weak_ptr<Reader> weak, QString text) {
    auto parsing = core::offThread([text = std::move(text)] { return Parsed{core::json::parse(text.toStdString())}; });
    auto parsed = co_await std::move(parsing);
    auto self = weak.lock();
    if (!self) co_return;
    self->parsing = false;
    if (self->link) route(*self->link, std::move(parsed.json));
    while (!self->parsing && !self->held.empty()) {
      auto next = std::move(self->held.front());
      self->held.pop_front();
      self->deliver(next);
    }
  }
};

}  // namespace

void spawn_reader(std::shared_ptr<Inbox> inbox, std::shared_ptr<Link> link) {
  auto reader = std::make_shared<Reader>();
  reader->link = std::move(link);
  inbox->attach([reader](const Incoming& item) { reader->take(item); });
}

void forget_connection_of(const SharedState& state) {
  if (healing().state == &state) {
    ++healing().generation;
    healing().state = nullptr;
  }
  auto slot = OBS_WS().try_lock();
  if (slot && *slot && (*slot)->link()->state == &state) slot->reset();
}

void stop_reconnecting() {
  ++healing().generation;
  healing().state = nullptr;
}

// ---- requests --------------------------------------------------------------------------------

core::Result<> require_connected(SharedState& state) {
  if (!state.with([](const State& obs) { return obs.connected; }))
    return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
  return {};
}

QCoro::Task<core::Result<Answer>> send_obs_request_with_response(std::string request_type,
                                                               std::optional<Json> request_data) {
  const auto started = SteadyClock::now();
  const std::string id = newRequestId();
  auto channel = core::OneShot<Outcome>::make();
  auto receiver = std::move(channel.second);
  {
    auto slot = OBS_WS().try_lock();
    if (!slot) {
      auto locking = OBS_WS().lock();
      slot = co_await std::move(locking);
    }
    std::shared_ptr<Connection> connection = *slot;
    if (!connection) co_return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
    // The table holds the only sender: when the connection goes, the wait below ends.
    Link& link = *connection->link();
    const auto deadline = started + link.requestLimit();
    link.pending.with([&](auto& table) {
      table.emplace(id, PendingRequest{std::move(channel.first), deadline});
    });
    if (auto sent = connection->send(requestFrame(request_type, id, request_data)); !sent) {
      link.pending.with([&](auto& table) { table.erase(id); });
      co_return core::fail(core::ErrorKind::Transport, fmt::format("Failed to send request: {}", sent.error()));
    }
    link.track(deadline);
  }

  auto outcome = co_await receiver;
  core::Result<Answer> result;
  if (outcome && *outcome) result = Answer{std::move(**outcome)};
  else if (outcome) result = core::fail(core::ErrorKind::TimedOut, "Request timed out");
  else result = core::fail(core::ErrorKind::Transport, "Response channel closed");

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
  note_obs_activity(std::move(request_type), static_cast<std::uint64_t>(elapsed.count()));
  co_return result;
}

QCoro::Task<core::Result<>> send_obs_request(std::string request_type, std::optional<Json> request_data) {
  auto slot = OBS_WS().try_lock();
  if (!slot) {
    auto locking = OBS_WS().lock();
    slot = co_await std::move(locking);
  }
  std::shared_ptr<Connection> connection = *slot;
  if (!connection) co_return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
  if (auto sent = connection->send(requestFrame(request_type, newRequestId(), request_data)); !sent)
    co_return core::fail(core::ErrorKind::Transport, fmt::format("Failed to send request: {}", sent.error()));
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> send(SharedState& state, std::string type, std::optional<Json> data) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(std::move(ok.error()));
  auto sending = send_obs_request(std::move(type), std::move(data));
  co_return co_await std::move(sending);
}

// ---- commands --------------------------------------------------------------------------------

namespace {

// The handshake and what follows it, for a connect and for a reconnection alike: the connection
// stored (closing the one it replaces), the state marked connected, the page told, the settings
// member kept. A reconnection passes its generation and stores nothing once that is not current.
QCoro::Task<core::Result<>> establish(OBSConnectionConfig config, SharedState& state, EventSink emit,
                                      std::optional<std::uint64_t> generation) {
  const std::string url = fmt::format("ws://{}:{}", config.host, config.port);
  auto* socket = new QWebSocket();
  auto inbox = wire(socket);
  const auto bound = state.with([](const State& obs) { return obs.limits.handshake; });
  auto shaking = handshake(socket, *inbox, config, url, bound);
  if (auto done = co_await std::move(shaking); !done) {
    discard(socket);
    co_return core::fail(done.error());
  }

  auto link = std::make_shared<Link>(socket, state, emit);
  spawn_reader(inbox, link);
  auto connection = std::make_shared<Connection>(std::move(link));
  std::shared_ptr<Connection> replaced;
  {
    auto pendingSlot2 = OBS_WS().lock();
    auto slot = co_await std::move(pendingSlot2);
    if (generation && *generation != healing().generation) co_return core::fail("the reconnection was called off");
    // A connect or disconnect from now on calls off any reconnection under way.
    ++healing().generation;
    healing().state = nullptr;
    replaced = std::exchange(*slot, std::move(connection));
  }
  replaced.reset();
  if (generation) log()->info("Reconnected to OBS at {}", url);
  else log()->info("Successfully authenticated with OBS!");

  state.with([&](State& obs) {
    obs.host = config.host;
    obs.port = config.port;
    obs.password = config.password;
    obs.connected = true;
  });
  emit(kConnectionEvent, connectionEvent(true, false));
  auto remembering = settings::save_obs_settings(
      settings::OBSSettings{.host = config.host, .port = config.port, .password = config.password, .auto_connect = true});
  static_cast<void>(co_await std::move(remembering));
  co_return core::Result<>{};
}

}  // namespace

QCoro::Task<core::Result<bool>> connect_obs(OBSConnectionConfig config, SharedState& state, commands::Handle& handle) {
  log()->info("Connecting to OBS at ws://{}:{}", config.host, config.port);
  // Saved before the attempt: after a failed one the file holds what was tried.
  auto saving = storage::ObsConfigData{config.host, config.port, config.password}.save();
  if (auto saved = co_await std::move(saving); !saved) log()->warn("Failed to save OBS config: {}", saved.error());

  EventSink emit = [events = handle.events](std::string name, Json payload) {
    if (events) events->emit(std::move(name), std::move(payload));
  };
  auto connecting = establish(std::move(config), state, std::move(emit), std::nullopt);
  if (auto made = co_await std::move(connecting); !made) co_return core::fail(std::move(made.error()));
  co_return true;
}

QCoro::Task<core::Result<bool>> disconnect_obs(SharedState& state) {
  std::shared_ptr<Connection> connection;
  {
    auto pendingSlot3 = OBS_WS().lock();
    auto slot = co_await std::move(pendingSlot3);
    ++healing().generation;  // no reconnection after this
    healing().state = nullptr;
    connection = std::move(*slot);
    slot->reset();
  }
  connection.reset();

  state.with([](State& obs) {
    obs.connected = false;
    obs.streaming = false;
    obs.recording = false;
  });
  // The saved connection goes with the disconnect, password included.
  auto pendingClearObsSettings = settings::clear_obs_settings();
  static_cast<void>(co_await std::move(pendingClearObsSettings));
  auto pendingRemoveObsConfig = storage::remove_obs_config();
  co_await std::move(pendingRemoveObsConfig);
  log()->info("OBS disconnected");
  co_return true;
}

}  // namespace obs
