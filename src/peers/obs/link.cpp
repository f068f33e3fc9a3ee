#include "peers/obs/link.h"

#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocketHandshakeOptions>

#include <coroutine>
#include <deque>
#include <functional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "peers/obs/protocol.h"
#include "peers/settings.h"
#include "core/clock.h"
#include "core/off_thread.h"
#include "core/socket_reader.h"

namespace obs {

namespace {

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

constexpr qint64 kLongestMessage = qint64(64) << 20;
// A text longer than this is parsed on a worker, and what comes after it waits for it: parsing a
// screenshot's tens of MiB on the event loop would hold every page command meanwhile.
constexpr qsizetype kParsedOnTheLoop = 256 * 1024;

}  // namespace

// The reading half of one socket. During the handshake the items queue up and connect_obs awaits
// them one by one, each wait bounded; once the reader is attached, every item goes straight to it,
// in order.
class Inbox {
 public:
  Inbox() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { items_.interrupt(); });
  }

  struct Next {
    Inbox* inbox;
    std::chrono::milliseconds limit;
    core::SocketReader<Incoming>::Next inner;
    bool await_ready() const { return inner.await_ready(); }
    void await_suspend(std::coroutine_handle<> h) {
      inner.await_suspend(h);
      inbox->timer_.start(limit);
    }
    // nullopt when the limit passed with nothing delivered.
    std::optional<Incoming> await_resume() {
      inbox->timer_.stop();
      return inner.await_resume();
    }
  };
  Next next(std::chrono::milliseconds limit) { return Next{this, limit, items_.next()}; }

  void push(Incoming item) {
    const bool last = item.kind == Incoming::Kind::Closed;
    items_.push(std::move(item), last);
  }

  // Hands everything queued so far, then everything that comes, to the reader.
  void attach(std::function<void(const Incoming&)> reader) {
    items_.attach([reader = std::move(reader)](Incoming& item) { reader(item); });
  }

 private:
  core::SocketReader<Incoming> items_;
  QTimer timer_;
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
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                   [inbox, socket](QAbstractSocket::SocketError error) {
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

// OBS sends its meter events every 50 ms and does not turn off Nagle's algorithm: an answer it
// writes while one of those events still waits for our acknowledgement is held until that comes,
// and the kernel delays an acknowledgement up to 40 ms when it expects to send one with data. So
// a request that met a meter event took 40 ms. Acknowledging each read at once lets the answer go.
// The option lasts only until the kernel's next guess, hence on every read.
void acknowledgeReadsAtOnce(QWebSocket* socket) {
#ifdef TCP_QUICKACK
  auto* tcp = socket->findChild<QTcpSocket*>();
  if (!tcp) return;
  QObject::connect(tcp, &QIODevice::readyRead, tcp, [tcp] {
    const auto fd = static_cast<int>(tcp->socketDescriptor());
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  });
#endif
}

// Drops a socket that never became a connection.
void discard(QWebSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

std::string toUtf8(const Incoming& item) {
  return item.kind == Incoming::Kind::Text ? item.text.toStdString() : item.bytes.toStdString();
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

void storeMeters(Readings& readings, const Json& inputs) {
  readings.AUDIO_LEVELS.with([&](auto& table) {
    for (const auto& input : inputs) {
      if (!input.is_object()) continue;
      auto name = input.find("inputName");
      auto levels = input.find("inputLevelsMul");
      if (name == input.end() || !name->is_string() || levels == input.end() || !levels->is_array()) continue;
      // Found by the name as it sits in the event: a meter event every 50 ms allocates no key.
      const auto& key = name->get_ref<const std::string&>();
      const double level = levelOf(*levels);
      if (auto it = table.find(key); it != table.end()) it->second = level;
      else table.emplace(key, level);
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

// The scene OBS put on air, as the page's "obs-scene-changed". Only the page follows it: the scene
// the program itself last switched to stays what its own switches recorded.
void forwardProgramScene(const Json& data, const EventSink& emit) {
  auto name = data.find("sceneName");
  if (name == data.end() || !name->is_string()) {
    log()->debug("Ignored a CurrentProgramSceneChanged event without sceneName");
    return;
  }
  if (emit) emit(kSceneEvent, Json{{"sceneName", *name}});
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
  acknowledgeReadsAtOnce(socket);

  auto opening = inbox.next(bound);
  auto opened = co_await opening;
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

  auto greeting = inbox.next(bound);
  auto greeted = co_await greeting;
  auto hello = readHandshakeFrame(std::move(greeted), "No hello message received", "Failed to parse hello");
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

  auto identifying = inbox.next(bound);
  auto answered = co_await identifying;
  auto identified =
      readHandshakeFrame(std::move(answered), "No identified message received", "Failed to parse identified");
  if (!identified) co_return core::fail(identified.error());
  if (identified->op != 2) co_return core::fail(fmt::format("Expected Identified (op:2), got op:{}", identified->op));
  co_return core::Result<>{};
}

// One incoming text frame while connected, parsed.
void route(Link& link, core::Result<Json> parsed) {
  if (!parsed) return;
  auto frame = takeFrame(*parsed);
  if (!frame || !frame->d.is_object()) return;
  if (frame->op == 7) {
    auto id = frame->d.find("requestId");
    if (id == frame->d.end() || !id->is_string()) return;
    std::optional<ReplySender> sender;
    link.pending.with([&](auto& table) {
      auto it = table.find(id->get_ref<const std::string&>());
      if (it == table.end()) return;
      sender.emplace(std::move(it->second.sender));
      table.erase(it);
    });
    if (sender) sender->answer(std::move(frame->d));
    return;
  }
  if (frame->op == 5) {
    auto type = frame->d.find("eventType");
    auto data = frame->d.find("eventData");
    if (type == frame->d.end() || data == frame->d.end() || !data->is_object()) return;
    if (*type == "InputVolumeMeters") {
      auto inputs = data->find("inputs");
      if (inputs != data->end() && inputs->is_array()) storeMeters(*link.readings, *inputs);
    } else if (*type == "CurrentProgramSceneChanged") {
      forwardProgramScene(*data, link.emit);
    } else if (auto output = outputOfEvent(*type)) {
      forwardOutputState(*output, *data, link.emit);
    }
  }
}

// ---- healing ---------------------------------------------------------------------------------

Json connectionEvent(bool connected, bool reconnecting, std::optional<std::string> error = std::nullopt) {
  Json payload = {{"connected", connected}, {"reconnecting", reconnecting}};
  if (error) payload["error"] = std::move(*error);
  return payload;
}

// The session is held, not the record: the record may go while the loop sleeps, and moves the
// healing on as it goes, so the loop then ends without touching it.
QCoro::Task<> reconnect(std::uint64_t generation, OBSConnectionConfig config, SharedState* state,
                        std::shared_ptr<Session> session, EventSink emit) {
  const auto run = session->healingRun.view();  // this generation's
  for (int attempt = 1;; ++attempt) {
    auto pause = core::clock().sleep(reconnect_delay(attempt), run);
    co_await std::move(pause);
    if (session->healing != generation) co_return;
    log()->debug("Reconnecting to OBS at ws://{}:{} (attempt {})", config.host, config.port, attempt);
    auto trying = establish(config, *state, emit, generation);
    auto made = co_await std::move(trying);
    if (session->healing != generation) co_return;  // made, or given up by a connect or disconnect
    if (made) co_return;
    const int code = made.error().status;
    if (made.error().kind == core::ErrorKind::Refused &&
        (code == kAuthenticationFailed || code == kSessionInvalidated)) {
      log()->warn("OBS refused the reconnection: {}; not trying again", made.error().text);
      session->moveHealingOn();
      emit(kConnectionEvent, connectionEvent(false, false, made.error().text));
      co_return;
    }
    if (attempt == 1) log()->info("OBS is not back yet: {}", made.error().text);
  }
}

// The reader saw the socket end without our asking: OBS quit or crashed, the network went, or the
// sweep found OBS silent.
QCoro::Task<> onLost(std::shared_ptr<Link> link, int code, std::string reason) {
  auto session = link->session.lock();
  if (link->released || !session) co_return;  // already let go of, with its record, maybe
  {
    auto locking = session->connection.lock();
    auto slot = co_await std::move(locking);
    if (!*slot || (*slot)->link() != link) co_return;  // already let go of
    slot->reset();                                     // ends the calls still waiting with "Response channel closed"
  }
  SharedState& state = *link->state;
  const OBSConnectionConfig config = state.with([](State& obs) {
    obs.connected = false;
    obs.streaming = false;
    obs.recording = false;
    return OBSConnectionConfig{obs.host, obs.port, obs.password};
  });
  link->readings->AUDIO_LEVELS.with([](auto& levels) { levels.clear(); });

  // OBS asks clients not to come back by themselves after these two.
  const bool heal = code != kAuthenticationFailed && code != kSessionInvalidated;
  std::optional<std::string> why;
  if (code == kAuthenticationFailed) why = "OBS refused the password (authentication failed)";
  else if (code == kSessionInvalidated) why = close_text(code, reason, "OBS ended the session");
  log()->warn("Lost the connection to OBS{}{}", why ? ": " + *why : std::string(), heal ? "; reconnecting" : "");
  const std::uint64_t generation = session->moveHealingOn();
  link->emit(kConnectionEvent, connectionEvent(false, heal, why));
  if (!heal) co_return;
  core::spawn(reconnect(generation, config, &state, std::move(session), link->emit), "OBS reconnection");
}

}  // namespace

std::chrono::seconds reconnect_delay(int attempt) {
  if (attempt >= 6) return std::chrono::seconds(30);
  return std::chrono::seconds(1 << std::max(attempt - 1, 0));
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
  state.session->moveHealingOn();
  auto slot = state.session->connection.try_lock();
  if (slot && *slot) slot->reset();
}

QCoro::Task<core::Result<>> establish(OBSConnectionConfig config, SharedState& state, EventSink emit,
                                      std::optional<std::uint64_t> generation) {
  const std::string url = fmt::format("ws://{}:{}", config.host, config.port);
  // A reconnection's record may go during the handshake; it moves the healing on as it goes, so
  // the record is touched again only while the generation is still the current one.
  const auto session = state.session;
  auto calledOff = [&] { return generation && *generation != session->healing; };
  auto* socket = new QWebSocket();
  auto inbox = wire(socket);
  const auto bound = state.with([](const State& obs) { return obs.limits.handshake; });
  auto shaking = handshake(socket, *inbox, config, url, bound);
  auto done = co_await std::move(shaking);
  if (!done) {
    discard(socket);
    co_return core::fail(done.error());
  }
  if (calledOff()) {
    discard(socket);
    co_return core::fail("the reconnection was called off");
  }

  auto link = std::make_shared<Link>(socket, state, emit);
  spawn_reader(inbox, link);
  auto connection = std::make_shared<Connection>(std::move(link));
  std::shared_ptr<Connection> replaced;
  {
    auto locking = session->connection.lock();
    auto slot = co_await std::move(locking);
    if (calledOff()) co_return core::fail("the reconnection was called off");
    // A connect or disconnect from now on calls off any reconnection under way.
    session->moveHealingOn();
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
  session->connected.send(0);
  auto remembering = settings::save_obs_settings(settings::OBSSettings{
      .host = config.host, .port = config.port, .password = config.password, .auto_connect = true});
  static_cast<void>(co_await std::move(remembering));
  co_return core::Result<>{};
}

}  // namespace obs
