/*
 * Runs a loopback WebSocket server that plays OBS to a client, driven by Qt's event loop and
 * without locks. tcp_ accepts each connection and hands it to server_ for the WebSocket handshake;
 * the result becomes a Client in clients_ and is sent the Hello. Incoming frames pass through
 * onText, which handles Identify and passes requests to answer, where handler is asked first and
 * the scene model second. Frames and connection changes end in poke, which wakes the coroutines
 * waiting in until. The public fields can be changed between frames and are read when the next one
 * is handled.
 */
#include "fakes/obs/server.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "core/async.h"
#include "core/deadline.h"
#include "fakes/snapshot.h"

namespace fakes {
namespace {

// Gives the digest as base64 text, not raw bytes; the authentication check feeds that text into a
// second round.
std::string sha256Base64(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toBase64().toStdString();
}

// Null for a missing key and for a value that is no object, so a frame without "d" can be passed
// in unchecked. The pointer leads into `object` and lasts only as long as it does.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

namespace {

// obs-websocket's event categories (its EventSubscription bits) that the fake sends.
constexpr std::uint32_t kGeneral = 1u << 0;
constexpr std::uint32_t kScenes = 1u << 2;
constexpr std::uint32_t kOutputs = 1u << 6;
constexpr std::uint32_t kInputVolumeMeters = 1u << 16;
// Bits 0 to 10, so 2047: bit 6 (outputs) is in, bit 16 (volume meters) is not.
constexpr std::uint32_t kAll = (1u << 11) - 1;  // every category but the high-volume ones

// A type not listed here counts as general, so an event of another category needs its own line, or
// clients subscribed to that category alone miss it.
std::uint32_t categoryOf(const std::string& type) {
  if (type == "InputVolumeMeters") return kInputVolumeMeters;
  if (type == "StreamStateChanged" || type == "RecordStateChanged" || type == "ReplayBufferStateChanged" ||
      type == "ReplayBufferSaved")
    return kOutputs;
  if (type.starts_with("CurrentProgramScene") || type.starts_with("Scene")) return kScenes;
  return kGeneral;
}

}  // namespace

struct FakeObs::Client {
  QWebSocket* socket = nullptr;
  bool identified = false;
  std::uint32_t subscriptions = kAll;
};

// One pending until() call: the condition poke checks and the sender that reports it has come
// true.
struct FakeObs::Waiter {
  std::function<bool()> done;
  std::shared_ptr<core::OneShot<bool>::Sender> tx;
};

FakeObs::FakeObs(std::optional<std::string> password)
    : password_(std::move(password)),
      hello_(snapshot("obs", "Hello").at("d")),
      defaultTransform_(snapshot("obs", "GetSceneItemTransform").at("sceneItemTransform")),
      server_(QStringLiteral("fake obs"), QWebSocketServer::NonSecureMode) {
  // Must be set before a handshake, which picks the subprotocol from this list.
  server_.setSupportedSubprotocols({QStringLiteral("obswebsocket.json")});
  // The fake accepts the TCP connections itself, so that it can stop reading one (freeze).
  QObject::connect(&tcp_, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
      // Forgets sockets that have been deleted, so reconnecting clients do not make the list grow.
      std::erase_if(tcpSockets_, [](const auto& s) { return s.isNull(); });
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      tcpSockets_.emplace_back(socket);
      // server_ never listens itself; it upgrades the socket given here and then emits its own
      // newConnection.
      server_.handleConnection(socket);
    }
  });
  listen();
  QObject::connect(&server_, &QWebSocketServer::newConnection, [this] { onConnection(); });
}

// Signals are disconnected first because abort() emits disconnected, whose handler would erase
// from clients_ during this loop.
FakeObs::~FakeObs() {
  for (auto& client : clients_) {
    QObject::disconnect(client->socket, nullptr, nullptr, nullptr);
    client->socket->abort();
    client->socket->deleteLater();
  }
  tcp_.close();
  server_.close();
}

std::uint16_t FakeObs::port() const { return port_; }

// port_ is 0 on the first call, so the system picks a free port. That port is kept, and a later
// call after crash() binds the same one; false when it is taken.
bool FakeObs::listen() {
  if (!tcp_.listen(QHostAddress::LocalHost, port_)) return false;
  port_ = tcp_.serverPort();
  return true;
}

// The password is the one the client should try, not the server's own, so a test can pass a wrong
// one; without one the field is null.
Json FakeObs::config(std::optional<std::string> password) const {
  Json c = {{"host", "127.0.0.1"}, {"port", port()}};
  c["password"] = password ? Json(*password) : Json(nullptr);
  return c;
}

void FakeObs::onConnection() {
  while (QWebSocket* socket = server_.nextPendingConnection()) {
    auto client = std::make_shared<Client>();
    client->socket = socket;
    clients_.push_back(client);
    ++connections;
    negotiatedSubprotocols.push_back(socket->subprotocol());
    // The socket's handler holds the client weakly: clients_ keeps it alive, and text arriving
    // after its removal is ignored.
    std::weak_ptr<Client> weak = client;
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, weak](const QString& text) {
      if (auto c = weak.lock()) onText(*c, text);
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
      ++disconnections;
      std::erase_if(clients_, [socket](const auto& c) { return c->socket == socket; });
      // Deleted later, since this runs inside a signal of the same socket.
      socket->deleteLater();
      poke();
    });
    if (!silent) {
      // Later settings win: the authentication part goes when there is no password, helloOverride
      // replaces the whole "d", and rawHello replaces the whole frame.
      Json hello = hello_;
      if (!password_) hello.erase("authentication");
      if (helloOverride) hello = *helloOverride;
      Json frame = {{"op", 0}, {"d", hello}};
      const auto text = QString::fromStdString(rawHello ? *rawHello : core::json::dump(frame));
      // The socket is the timer's context, so a Hello still waiting is dropped when the socket is
      // deleted.
      if (helloDelay > std::chrono::milliseconds(0))
        QTimer::singleShot(helloDelay, socket, [socket, text] { socket->sendTextMessage(text); });
      else socket->sendTextMessage(text);
    }
    poke();
  }
}

void FakeObs::onText(Client& client, const QString& text) {
  auto close = [&](int code, const char* reason) {
    closeCodesSent.push_back(code);
    client.socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromLatin1(reason));
  };
  auto frame = core::json::parse(text.toStdString());
  if (!frame || !frame->is_object() || !frame->contains("op") || !(*frame)["op"].is_number_integer()) {
    close(4002, "Unable to decode the message.");
    poke();
    return;
  }
  const int op = (*frame)["op"].get<int>();
  const Json d = frame->value("d", Json());
  if (op == 1) {
    // Recorded before any check, so refused Identifies are listed too.
    identifyFrames.push_back(text.toStdString());
    if (const Json* wanted = member(d, "eventSubscriptions"); wanted && wanted->is_number_unsigned())
      client.subscriptions = wanted->get<std::uint32_t>();
    // Comes before the password check, so even a correct password is refused.
    if (refuseIdentify) {
      closeCodesSent.push_back(refuseIdentify->first);
      client.socket->close(static_cast<QWebSocketProtocol::CloseCode>(refuseIdentify->first),
                           QString::fromStdString(refuseIdentify->second));
    } else if (client.identified) {
      close(4008, "You are already identified with the obs-websocket server.");
    } else if (password_) {
      const Json* auth = member(d, "authentication");
      const Json& challenge = hello_["authentication"];
      // With password "pw", salt "S" and challenge "C", "pwS" is hashed to a text T, and T
      // followed by "C" is hashed again. Salt and challenge come from hello_, so the snapshot must
      // hold both, and a helloOverride does not change what is expected here.
      const std::string expected = sha256Base64(sha256Base64(*password_ + challenge["salt"].get<std::string>()) +
                                                challenge["challenge"].get<std::string>());
      if (!auth || !auth->is_string() || auth->get<std::string>() != expected) {
        close(4009, "Authentication failed.");
      } else {
        client.identified = true;
      }
    } else {
      client.identified = true;
    }
    if (client.identified) {
      Json ok = {{"op", identifiedOp}, {"d", {{"negotiatedRpcVersion", 1}}}};
      client.socket->sendTextMessage(QString::fromStdString(core::json::dump(ok)));
    }
  } else if (op == 6) {
    if (!client.identified) {
      close(4007, "You must identify before sending requests.");
    } else {
      answer(client, d);
    }
  } else if (!client.identified) {
    close(4007, "You must identify before sending requests.");
  } else {
    close(4006, "The specified op was invalid or missing.");
  }
  // Runs after the frame has been handled, so conditions see the requests and close codes it
  // added.
  poke();
}

// The request is recorded before it is answered, so one whose answer is dropped or held still
// shows in `requests`. Missing request data stays empty in the record, while handler and model
// receive an empty object.
void FakeObs::answer(Client& client, const Json& d) {
  Request seen;
  seen.type = d.value("requestType", "");
  seen.id = d.value("requestId", "");
  if (const Json* data = member(d, "requestData")) seen.data = *data;
  requests.push_back(seen);

  std::optional<ObsReply> reply;
  if (handler) reply = handler(seen.type, seen.data.value_or(Json::object()));
  if (!reply) reply = model(seen.type, seen.data.value_or(Json::object()));
  if (reply->drop) return;

  Json status = {{"result", reply->ok}};
  if (reply->code) status["code"] = *reply->code;
  if (reply->comment) status["comment"] = *reply->comment;
  Json out = {{"requestType", seen.type}, {"requestId", seen.id}, {"requestStatus", status}};
  if (reply->responseData) out["responseData"] = *reply->responseData;
  const QString text = QString::fromStdString(core::json::dump(Json{{"op", 7}, {"d", out}}));
  QWebSocket* socket = client.socket;
  // `hold` wins over `delay`: a held answer goes out only at releaseHeld(), whatever its delay.
  if (reply->hold) {
    held_.emplace_back(socket, text);
  } else if (reply->delay.count() == 0) {
    socket->sendTextMessage(text);
  } else {
    QTimer::singleShot(reply->delay, socket, [socket, text] { socket->sendTextMessage(text); });
  }
}

// Returns the first item matching the id or the name, trying both on one item before the next.
// With id 2 and the name of item 1, item 1 is returned. The pointer leads into sceneItems, so
// writing through it changes the model.
Json* FakeObs::findItem(const std::string& scene, const Json& data) {
  auto it = sceneItems.find(scene);
  if (it == sceneItems.end()) return nullptr;
  for (auto& item : it->second) {
    if (const Json* id = member(data, "sceneItemId"); id && member(item, "sceneItemId") && item["sceneItemId"] == *id)
      return &item;
    if (const Json* name = member(data, "sourceName");
        name && member(item, "sourceName") && item["sourceName"] == *name)
      return &item;
  }
  return nullptr;
}

// Checks run from the outside in: a missing field (300), then an unknown scene, then an unknown
// item (both 600). Nothing is changed before its checks have passed.
ObsReply FakeObs::model(const std::string& type, const Json& data) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    const Json* v = member(data, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  };
  auto hasScene = [&](const std::string& name) {
    return std::find(scenes.begin(), scenes.end(), name) != scenes.end();
  };
  auto missingField = [](const char* key) {
    return ObsReply::failure(300, fmt::format("Your request is missing the `{}` field.", key));
  };
  auto noScene = [](const std::string& name) {
    return ObsReply::failure(600, fmt::format("No source was found by the name of `{}`.", name));
  };

  if (type == "GetSceneList") {
    Json list = Json::array();
    for (std::size_t i = 0; i < scenes.size(); ++i) list.push_back({{"sceneIndex", i}, {"sceneName", scenes[i]}});
    return ObsReply::success(
        Json{{"currentProgramSceneName", programScene}, {"currentPreviewSceneName", nullptr}, {"scenes", list}});
  }
  if (type == "GetCurrentProgramScene") return ObsReply::success(Json{{"currentProgramSceneName", programScene}});
  if (type == "SetCurrentProgramScene") {
    auto name = text("sceneName");
    if (!name) return missingField("sceneName");
    if (!hasScene(*name)) return noScene(*name);
    // Only the state changes; no scene event is sent from here.
    programScene = *name;
    return ObsReply::success();
  }
  if (type == "GetSceneCollectionList") {
    return ObsReply::success(Json{{"currentSceneCollectionName", "Untitled"}, {"sceneCollections", collections}});
  }
  if (type == "GetSceneItemList" || type == "GetSceneItemId" || type == "SetSceneItemEnabled" ||
      type == "GetSceneItemTransform" || type == "SetSceneItemTransform") {
    auto scene = text("sceneName");
    if (!scene) return missingField("sceneName");
    if (!hasScene(*scene)) return noScene(*scene);
    // Answered before the item lookup, as this request names no item. A scene without an entry in
    // sceneItems gives an empty list.
    if (type == "GetSceneItemList") {
      auto it = sceneItems.find(*scene);
      return ObsReply::success(Json{{"sceneItems", it == sceneItems.end() ? Json::array() : it->second}});
    }
    Json* item = findItem(*scene, data);
    if (!item)
      return ObsReply::failure(600, "No scene items were found in the specified scene by that name or offset.");
    if (type == "GetSceneItemId") return ObsReply::success(Json{{"sceneItemId", (*item)["sceneItemId"]}});
    if (type == "SetSceneItemEnabled") {
      const Json* enabled = member(data, "sceneItemEnabled");
      if (!enabled) return missingField("sceneItemEnabled");
      (*item)["sceneItemEnabled"] = *enabled;
      return ObsReply::success();
    }
    if (type == "GetSceneItemTransform") {
      // An item keeps no transform until one is set; until then it reports the snapshot's.
      Json transform = item->value("sceneItemTransform", defaultTransform_);
      return ObsReply::success(Json{{"sceneItemTransform", transform}});
    }
    // The given object replaces the stored transform whole; fields are not merged.
    const Json* transform = member(data, "sceneItemTransform");
    if (!transform) return missingField("sceneItemTransform");
    (*item)["sceneItemTransform"] = *transform;
    return ObsReply::success();
  }
  if (type == "GetSourceScreenshot") {
    auto source = text("sourceName");
    if (!source) return missingField("sourceName");
    // Any item in any scene makes the source known, and each gets the same fixed image.
    for (auto& [scene, items] : sceneItems)
      for (auto& item : items)
        if (item.value("sourceName", "") == *source)
          return ObsReply::success(Json{{"imageData", "data:image/png;base64,iVBORw0KGgo="}});
    return noScene(*source);
  }
  return ObsReply::failure(204, "Your request type is not valid.");
}

// The category is both the event's intent and the filter. StreamStateChanged is 64, and 64 & 2047
// is not zero, so default subscribers get it; InputVolumeMeters is 65536, which gives 0 and is
// skipped.
void FakeObs::sendEvent(const std::string& type, Json data) {
  const std::uint32_t category = categoryOf(type);
  Json frame = {{"op", 5}, {"d", {{"eventType", type}, {"eventIntent", category}, {"eventData", std::move(data)}}}};
  const QString text = QString::fromStdString(core::json::dump(frame));
  for (auto& client : clients_)
    if (client->identified && (client->subscriptions & category)) client->socket->sendTextMessage(text);
}

// Subscribers are looked up when the timer fires, so a client that identifies during the delay
// gets the event. The timer ends with server_.
void FakeObs::sendEventLater(std::chrono::milliseconds delay, const std::string& type, Json data) {
  QTimer::singleShot(delay, &server_,
                     [this, type, data = std::move(data)]() mutable { sendEvent(type, std::move(data)); });
}

void FakeObs::closeAll(int code, const std::string& reason) {
  // Loops over a copy, since a disconnect erases the client from clients_.
  for (auto& client : std::vector(clients_)) {
    closeCodesSent.push_back(code);
    client->socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
  }
}

void FakeObs::dropAll() {
  for (auto& client : std::vector(clients_)) client->socket->abort();
}

// Lasts for the life of the connection, as nothing reconnects the signal. Only reading stops:
// events are still written to a frozen client.
void FakeObs::freeze() {
  // The WebSocket reads its TCP socket on readyRead; without that signal nothing that arrives is
  // read, so nothing is answered, pings included.
  for (auto& tcp : tcpSockets_)
    if (tcp) QObject::disconnect(tcp, &QIODevice::readyRead, nullptr, nullptr);
}

void FakeObs::crash() {
  // Listening stops first, so a client that reconnects at once is refused.
  tcp_.close();
  dropAll();
}

std::size_t FakeObs::releaseHeld() {
  std::size_t sent = 0;
  // held_ is emptied before sending. Answers whose socket has been deleted are skipped and not
  // counted: three held with one such socket returns 2.
  for (auto& [socket, text] : std::exchange(held_, {}))
    if (socket) {
      socket->sendTextMessage(text);
      ++sent;
    }
  return sent;
}

void FakeObs::poke() {
  // Works on a copy, so the list may change while waiters are woken.
  for (auto& waiter : std::vector(waiters_))
    if (waiter->done()) waiter->tx->send(true);
  std::erase_if(waiters_, [](const auto& w) { return w->tx->sent(); });
}

// A condition that already holds returns at once, without the event loop. The fake must outlive
// the wait, as waiters_ is used after it.
QCoro::Task<bool> FakeObs::until(std::function<bool()> done, std::chrono::milliseconds limit) {
  if (done()) co_return true;
  auto [tx, rx] = core::OneShot<bool>::make();
  auto waiter = std::make_shared<Waiter>(Waiter{std::move(done), tx});
  waiters_.push_back(waiter);
  tx.reset();
  // The receiver is passed as a parameter, not captured, so it lives in the coroutine's frame
  // after the temporary lambda is gone.
  auto pendingGot = core::withTimeout(
      [](core::OneShot<bool>::Receiver rx) -> QCoro::Task<bool> {
        co_return (co_await rx).value_or(false);
      }(std::move(rx)),
      limit);
  auto got = co_await std::move(pendingGot);
  // After a timeout the waiter is still listed; left there, poke would go on calling a condition
  // whose captures may be gone.
  std::erase(waiters_, waiter);
  co_return got.value_or(false);
}

}  // namespace fakes
