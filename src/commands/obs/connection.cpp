#include "commands/obs/connection.h"

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>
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
#include "core/logging.h"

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
  enum class Kind { Opened, Text, Binary, Error, Closed };
  Kind kind = Kind::Closed;
  QString text;
  QByteArray bytes;
  QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
  std::string description;
};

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
  auto inbox = std::make_shared<Inbox>();
  using K = Incoming::Kind;
  QObject::connect(socket, &QWebSocket::connected, socket, [inbox] { inbox->push(Incoming{.kind = K::Opened}); });
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                   [inbox](const QString& text) { inbox->push(Incoming{.kind = K::Text, .text = text}); });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                   [inbox](const QByteArray& bytes) { inbox->push(Incoming{.kind = K::Binary, .bytes = bytes}); });
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [inbox, socket](QAbstractSocket::SocketError error) {
    inbox->push(Incoming{.kind = K::Error, .error = error, .description = socket->errorString().toStdString()});
  });
  QObject::connect(socket, &QWebSocket::disconnected, socket, [inbox] { inbox->push(Incoming{.kind = K::Closed}); });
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

std::string newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

std::string requestFrame(const std::string& type, const std::string& id, const std::optional<Json>& data) {
  Json d = Json::object();
  d["requestType"] = type;
  d["requestId"] = id;
  if (data) d["requestData"] = *data;
  Json frame = Json::object();
  frame["op"] = 6;
  frame["d"] = std::move(d);
  return core::json::dump(frame);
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

// One incoming frame while connected.
void route(const std::shared_ptr<PendingTable>& pending, const EventSink& emit, const Incoming& item) {
  if (item.kind != Incoming::Kind::Text) return;
  auto frame = core::json::readText<OBSMessage>(item.text.toStdString());
  if (!frame) return;
  if (frame->op == 7) {
    if (!frame->d.is_object()) return;
    auto id = frame->d.find("requestId");
    if (id == frame->d.end() || !id->is_string()) return;
    std::shared_ptr<ResponseSender> sender;
    pending->with([&](auto& table) {
      auto it = table.find(id->get_ref<const std::string&>());
      if (it == table.end()) return;
      sender = std::move(it->second);
      table.erase(it);
    });
    // A caller that gave up already simply never sees the value.
    if (sender) sender->send(std::move(frame->d));
    return;
  }
  if (frame->op == 5 && frame->d.is_object()) {
    auto type = frame->d.find("eventType");
    auto data = frame->d.find("eventData");
    if (type == frame->d.end() || data == frame->d.end() || !data->is_object()) return;
    if (*type == "InputVolumeMeters") {
      auto inputs = data->find("inputs");
      if (inputs != data->end() && inputs->is_array()) storeMeters(*inputs);
    } else if (auto output = outputOfEvent(*type)) {
      forwardOutputState(*output, *data, emit);
    }
  }
}

// The answer of one handshake read, or the error text for it.
core::Result<OBSMessage> readHandshakeFrame(std::optional<Incoming> item, const char* endedText,
                                             const char* parseText) {
  if (!item) return core::fail("OBS did not answer the handshake within 10 seconds");
  switch (item->kind) {
    case Incoming::Kind::Closed:
      return core::fail(endedText);
    case Incoming::Kind::Error:
      return core::fail(fmt::format("WebSocket error: {}", item->description));
    case Incoming::Kind::Opened:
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

  auto opened = co_await inbox.next(bound);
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

  auto hello = readHandshakeFrame(co_await inbox.next(bound), "No hello message received", "Failed to parse hello");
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

  auto identified = readHandshakeFrame(co_await inbox.next(bound), "No identified message received",
                                       "Failed to parse identified");
  if (!identified) co_return core::fail(identified.error());
  if (identified->op != 2) co_return core::fail(fmt::format("Expected Identified (op:2), got op:{}", identified->op));
  co_return core::Result<>{};
}

}  // namespace

core::Guarded<std::map<std::string, double>>& AUDIO_LEVELS() {
  static core::Guarded<std::map<std::string, double>> levels;
  return levels;
}

// ---- the connection --------------------------------------------------------------------------

Connection::Connection(QWebSocket* socket, std::shared_ptr<PendingTable> pending, SharedState& state)
    : socket_(socket), pending_(std::move(pending)), state_(&state) {}

std::chrono::milliseconds Connection::requestLimit() const {
  return state_->with([](const State& obs) { return obs.limits.request; });
}

Connection::~Connection() {
  QWebSocket* socket = socket_.data();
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

core::Result<> Connection::send(const std::string& text) {
  QWebSocket* socket = socket_.data();
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return core::fail("the WebSocket is closed");
  if (socket->sendTextMessage(QString::fromStdString(text)) <= 0) return core::fail(socket->errorString().toStdString());
  return {};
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

void spawn_reader(std::shared_ptr<Inbox> inbox, std::shared_ptr<PendingTable> pending, EventSink emit) {
  // The reader's share of the table goes when the stream ends, so that calls still waiting learn
  // of it once the connection record has let go too.
  inbox->attach([pending = std::move(pending), emit = std::move(emit)](const Incoming& item) mutable {
    if (!pending) return;
    if (item.kind == Incoming::Kind::Closed) {
      log()->info("OBS WebSocket reader ended");
      pending.reset();
      return;
    }
    route(pending, emit, item);
  });
}

void forget_connection_of(const SharedState& state) {
  auto slot = OBS_WS().try_lock();
  if (slot && *slot && (*slot)->openedWith(state)) slot->reset();
}

// ---- requests --------------------------------------------------------------------------------

core::Result<> require_connected(SharedState& state) {
  if (!state.with([](const State& obs) { return obs.connected; }))
    return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
  return {};
}

QCoro::Task<core::Result<Answer>> send_obs_request_with_response(std::string request_type,
                                                               std::optional<Json> request_data) {
  const auto started = std::chrono::steady_clock::now();
  const std::string id = newRequestId();
  auto channel = core::OneShot<Json>::make();
  auto receiver = std::move(channel.second);
  std::weak_ptr<PendingTable> table;  // not kept alive by the wait: its end closes the channel
  std::chrono::milliseconds limit{};
  {
    auto slot = co_await OBS_WS().lock();
    std::shared_ptr<Connection> connection = *slot;
    if (!connection) co_return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
    // The table holds the only sender: when the table goes, the wait below ends.
    table = connection->pending();
    limit = connection->requestLimit();
    connection->pending()->with([&](auto& table) { table.emplace(id, std::move(channel.first)); });
    if (auto sent = connection->send(requestFrame(request_type, id, request_data)); !sent) {
      connection->pending()->with([&](auto& table) { table.erase(id); });
      co_return core::fail(core::ErrorKind::Transport, fmt::format("Failed to send request: {}", sent.error()));
    }
  }

  // The wait ends with the answer, or with the channel closed: by the table going away, or by
  // this timer taking the entry out. The timer stops with the answer, so nothing outlives the call.
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&timedOut, &id, table] {
    timedOut = true;
    if (auto pending = table.lock()) {
      std::shared_ptr<ResponseSender> sender;
      pending->with([&](auto& entries) {
        if (auto it = entries.find(id); it != entries.end()) {
          sender = std::move(it->second);
          entries.erase(it);
        }
      });
    }
  });
  timer.start(limit);
  auto answer = co_await receiver;
  timer.stop();

  core::Result<Answer> result;
  if (answer) result = Answer{std::move(*answer)};
  else if (timedOut) result = core::fail(core::ErrorKind::TimedOut, "Request timed out");
  else result = core::fail(core::ErrorKind::Transport, "Response channel closed");

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  core::spawn(record_obs_activity(std::move(request_type), static_cast<std::uint64_t>(elapsed.count())),
              "OBS request log");
  co_return result;
}

QCoro::Task<core::Result<>> send_obs_request(std::string request_type, std::optional<Json> request_data) {
  auto slot = co_await OBS_WS().lock();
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

QCoro::Task<core::Result<bool>> connect_obs(OBSConnectionConfig config, SharedState& state, commands::Handle& handle) {
  const std::string url = fmt::format("ws://{}:{}", config.host, config.port);
  log()->info("Connecting to OBS at {}", url);
  // Saved before the attempt: after a failed one the file holds what was tried.
  auto saving = storage::ObsConfigData{config.host, config.port, config.password}.save();
  if (auto saved = co_await std::move(saving); !saved) log()->warn("Failed to save OBS config: {}", saved.error());

  auto* socket = new QWebSocket();
  auto inbox = wire(socket);
  const auto bound = state.with([](const State& obs) { return obs.limits.handshake; });
  if (auto done = co_await handshake(socket, *inbox, config, url, bound); !done) {
    discard(socket);
    co_return core::fail(done.error());
  }
  log()->info("Successfully authenticated with OBS!");

  auto pending = std::make_shared<PendingTable>();
  spawn_reader(inbox, pending, [events = handle.events](std::string name, Json payload) {
    if (events) events->emit(std::move(name), std::move(payload));
  });
  auto connection = std::make_shared<Connection>(socket, std::move(pending), state);
  std::shared_ptr<Connection> replaced;
  {
    auto slot = co_await OBS_WS().lock();
    replaced = std::exchange(*slot, std::move(connection));
  }
  replaced.reset();

  state.with([&](State& obs) {
    obs.host = config.host;
    obs.port = config.port;
    obs.password = config.password;
    obs.connected = true;
  });
  auto remembering = settings::save_obs_settings(
      settings::OBSSettings{.host = config.host, .port = config.port, .password = config.password, .auto_connect = true});
  static_cast<void>(co_await std::move(remembering));
  co_return true;
}

QCoro::Task<core::Result<bool>> disconnect_obs(SharedState& state) {
  std::shared_ptr<Connection> connection;
  {
    auto slot = co_await OBS_WS().lock();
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
  static_cast<void>(co_await settings::clear_obs_settings());
  co_await storage::remove_obs_config();
  log()->info("OBS disconnected");
  co_return true;
}

}  // namespace obs
