/*
 * Keeps a Client record for each websocket, with a coroutine that times it, while the
 * subscriptions live in the shared sessions object. A new connection gets a fresh session id or
 * takes over an existing one, is welcomed, and from then on its timers send keepalives and close
 * it when a deadline passes. A record stays in the list until its socket disconnects, even once it
 * is retired or closing, so code that looks for live sessions must skip those two states. Ids,
 * socket signals and timers all change the same unlocked members, which is why everything has to
 * stay on one thread.
 */
#include "fakes/eventsub/server.h"

#include <fmt/format.h>

#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <chrono>

#include "core/async.h"
#include "core/clock.h"
#include "core/stamps.h"

namespace fakes {

using namespace std::chrono_literals;

// One socket and the session it carries. clients_ owns the record and the timers hold only a weak
// pointer, so erasing it from the list lets it die and ends their wait.
struct EventSubFake::Client {
  QWebSocket* socket = nullptr;
  std::string sessionId;
  std::chrono::seconds keepalive{10};
  // Set by every frame sent, not just keepalives, so any traffic postpones the next keepalive.
  core::Clock::time_point lastSent{};
  core::Clock::time_point welcomedAt{};
  // A reconnect was asked for and the client has not moved yet: when it must have.
  std::optional<core::Clock::time_point> moveBy;
  // The session moved to another socket: nothing more goes here.
  bool retired = false;
  // Set when the fake itself ends the connection, so that the disconnect is not counted in
  // clientCloses.
  bool closing = false;
  core::Lifetime lifetime;  // the timers' waits end with the client
};

EventSubFake::EventSubFake() : server_(QStringLiteral("eventsub-fake"), QWebSocketServer::NonSecureMode) {
  QObject::connect(&server_, &QWebSocketServer::newConnection, [this] { onConnection(); });
  if (!listen()) throw std::runtime_error("the EventSub fake could not listen");
}

EventSubFake::~EventSubFake() {
  server_.close();
  for (auto& client : clients_) {
    // Handlers go first: abort() could otherwise run the disconnected handler, which erases from
    // clients_ during this loop.
    QObject::disconnect(client->socket, nullptr, nullptr, nullptr);
    client->socket->abort();
    client->socket->deleteLater();
  }
}

std::string EventSubFake::url() const { return fmt::format("ws://127.0.0.1:{}/ws", port_); }

bool EventSubFake::listen() {
  // port_ is 0 on the first call, which asks for any free port; later calls ask for the port
  // obtained then.
  if (!server_.listen(QHostAddress::LocalHost, port_)) return false;
  port_ = server_.serverPort();
  return true;
}

void EventSubFake::stopListening() {
  server_.close();
  // Loops over a copy, since abort() can lead to the disconnected handler erasing from clients_.
  for (auto& client : std::vector(clients_)) {
    client->closing = true;
    // A retired client's session id now belongs to another socket, so closing it here would end a
    // session that has moved on.
    if (!client->retired) sessions_->close(client->sessionId);
    client->socket->abort();
  }
}

std::vector<std::string> EventSubFake::openSessions() const {
  std::vector<std::string> out;
  for (const auto& client : clients_)
    if (!client->retired && !client->closing) out.push_back(client->sessionId);
  return out;
}

// Message ids, session ids and reconnect tokens draw on one counter: the first client is session-1
// and its welcome msg-2, provided onWelcome sends nothing itself.
EventSubFake::Json EventSubFake::metadata(const std::string& type, const std::optional<std::string>& subscriptionType) {
  Json m = {{"message_id", fmt::format("msg-{}", nextId_++)},
            {"message_type", type},
            {"message_timestamp", core::rfc3339(std::chrono::system_clock::now())}};
  if (subscriptionType) {
    m["subscription_type"] = *subscriptionType;
    m["subscription_version"] = "1";
  }
  return m;
}

EventSubFake::Json EventSubFake::sessionObject(const Client& client, const char* status,
                                               std::optional<std::string> reconnectUrl) {
  Json session = {{"id", client.sessionId},
                  {"status", status},
                  {"connected_at", core::rfc3339(std::chrono::system_clock::now())},
                  {"keepalive_timeout_seconds", nullptr},
                  {"reconnect_url", nullptr},
                  {"recovery_url", nullptr}};
  if (std::string(status) == "connected") session["keepalive_timeout_seconds"] = client.keepalive.count();
  if (reconnectUrl) session["reconnect_url"] = *reconnectUrl;
  return session;
}

// Checks only `closing`; callers must leave out retired clients themselves.
void EventSubFake::send(Client& client, const Json& frame) {
  if (client.closing) return;
  client.socket->sendTextMessage(QString::fromStdString(core::json::dump(frame)));
  client.lastSent = core::clock().now();
}

// A second call for the same client does nothing, so its code is recorded once.
void EventSubFake::closeClient(Client& client, int code, const std::string& reason) {
  if (client.closing) return;
  client.closing = true;
  closeCodesSent.push_back(code);
  if (!client.retired) sessions_->close(client.sessionId);
  client.socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
}

// After a reconnect two records can share a session id; the retired one is passed over. The
// pointer is valid only while the record is in clients_.
EventSubFake::Client* EventSubFake::currentOf(const std::string& sessionId) {
  for (auto& client : clients_)
    if (client->sessionId == sessionId && !client->retired && !client->closing) return client.get();
  return nullptr;
}

void EventSubFake::onConnection() {
  while (QWebSocket* socket = server_.nextPendingConnection()) {
    ++connections;
    auto client = std::make_shared<Client>();
    client->socket = socket;
    clients_.push_back(client);
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, raw = client.get()] {
      auto it = std::find_if(clients_.begin(), clients_.end(), [&](auto& c) { return c.get() == raw; });
      if (it == clients_.end()) return;
      // Keeps the record alive past the erase, as its fields are still needed below.
      auto gone = *it;
      clients_.erase(it);
      if (!gone->closing) {
        ++clientCloses;
        if (!gone->retired) sessions_->close(gone->sessionId);
      }
      gone->socket->deleteLater();
    });

    const QUrl requested = socket->requestUrl();
    const QUrlQuery query(requested);
    if (requested.path() != "/ws") {
      closeClient(*client, 4000, "internal server error");
      continue;
    }
    if (query.hasQueryItem("reconnect")) {
      auto token = reconnectTokens_.find(query.queryItemValue("reconnect").toStdString());
      // An unknown or used token, or a session with no live socket left, all end in 4007.
      Client* old = token == reconnectTokens_.end() ? nullptr : currentOf(token->second);
      if (!old) {
        closeClient(*client, 4007, "invalid reconnect");
        continue;
      }
      if (!welcomeReconnects) {
        // The new socket stays open without a session or timers. The old one keeps its moveBy, so
        // it still gets 4004 when the grace time runs out.
        client->retired = true;
        continue;
      }
      client->sessionId = old->sessionId;
      client->keepalive = old->keepalive;
      // A token works once. Retiring the old client makes currentOf() find the new one, and
      // clearing moveBy spares the old socket the 4004 close.
      reconnectTokens_.erase(token);
      old->retired = true;
      old->moveBy.reset();
    } else {
      client->sessionId = fmt::format("session-{}", nextId_++);
      if (query.hasQueryItem("keepalive_timeout_seconds")) {
        const int seconds = query.queryItemValue("keepalive_timeout_seconds").toInt();
        // Values out of range, or text that toInt() turns into 0, leave the default of 10 seconds.
        if (seconds >= 10 && seconds <= 600) client->keepalive = std::chrono::seconds(seconds);
      }
    }
    client->welcomedAt = core::clock().now();
    // The session is opened before onWelcome runs, and the callback runs before the welcome frame
    // goes out.
    sessions_->open(client->sessionId);
    ++welcomes;
    if (onWelcome) onWelcome(client->sessionId);
    send(*client, Json{{"metadata", metadata("session_welcome")},
                       {"payload", {{"session", sessionObject(*client, "connected", std::nullopt)}}}});
    // Started after the welcome, whose send set lastSent; the first keepalive is counted from
    // there.
    core::spawn(timers(client, client->lifetime.view(), this), "EventSub fake timers");
  }
}

QCoro::Task<> EventSubFake::timers(std::weak_ptr<Client> weak, core::Lifetime::View client, EventSubFake* fake) {
  for (;;) {
    core::Clock::duration wait{};
    {
      // The strong pointer lives only in this block. Held across the sleep, it would keep an
      // erased client and its lifetime alive.
      auto client = weak.lock();
      if (!client || client->closing) co_return;
      const auto now = core::clock().now();
      if (client->moveBy && now >= *client->moveBy) {
        fake->closeClient(*client, 4004, "reconnect grace time expired");
        co_return;
      }
      if (!client->retired && now >= client->welcomedAt + 10s && !fake->sessions_->subscribed(client->sessionId, "")) {
        fake->closeClient(*client, 4003, "connection unused");
        co_return;
      }
      if (!client->retired && fake->sendKeepalives && now >= client->lastSent + client->keepalive)
        fake->send(*client, Json{{"metadata", fake->metadata("session_keepalive")}, {"payload", Json::object()}});
      // Sleeps until the earliest deadline. With a welcome at 0 s, a 30 s keepalive and nothing
      // subscribed, due moves from 30 s to 10 s, so the 4003 check comes on time.
      auto due = client->lastSent + client->keepalive;
      if (!fake->sessions_->subscribed(client->sessionId, "")) due = std::min(due, client->welcomedAt + 10s);
      if (client->moveBy) due = std::min(due, *client->moveBy);
      // The 1 ms floor covers a due time already past, as with a retired client whose lastSent no
      // longer moves.
      wait = std::max<core::Clock::duration>(std::chrono::ceil<core::Clock::duration>(due - now), 1ms);
    }
    // Here `client` is the lifetime view again, not the pointer of the block above.
    auto pendingSleep = core::clock().sleep(wait, client);
    if (!co_await std::move(pendingSleep)) co_return;
  }
}

std::string EventSubFake::notify(const std::string& subscriptionType, Json event) {
  // Built once, so all sessions receive the same message id.
  Json meta = metadata("notification", subscriptionType);
  const std::string id = meta["message_id"];
  // Ids are collected first and looked up again before sending, so no iterator into clients_ is
  // held while frames go out.
  std::vector<std::string> sessions;
  for (auto& client : clients_)
    if (!client->retired && !client->closing && sessions_->subscribed(client->sessionId, subscriptionType))
      sessions.push_back(client->sessionId);
  for (const auto& sessionId : sessions) {
    Json subscription = Json::object();
    for (const auto& s : sessions_->subscriptions(sessionId))
      if (s.type == subscriptionType)
        subscription = {{"id", s.id},
                        {"status", "enabled"},
                        {"type", s.type},
                        {"version", s.version},
                        {"cost", 0},
                        {"condition", s.condition},
                        {"transport", {{"method", "websocket"}, {"session_id", sessionId}}},
                        {"created_at", core::rfc3339(std::chrono::system_clock::now())}};
    Json frame = {{"metadata", meta}, {"payload", {{"subscription", subscription}, {"event", event}}}};
    // Stored with the session id, so that resend() finds whichever socket carries the session by
    // then.
    sent_[id] = {sessionId, frame};
    if (Client* client = currentOf(sessionId)) send(*client, frame);
  }
  return id;
}

void EventSubFake::resend(const std::string& messageId) {
  auto it = sent_.find(messageId);
  if (it == sent_.end()) return;
  if (Client* client = currentOf(it->second.first)) send(*client, it->second.second);
}

void EventSubFake::requestReconnect(bool validUrl) {
  const auto now = core::clock().now();
  for (auto& client : clients_) {
    if (client->retired || client->closing) continue;
    const std::string token = fmt::format("r{}", nextId_++);
    // An invalid URL still carries a token, but one missing from the map, so following it ends in
    // 4007.
    if (validUrl) reconnectTokens_[token] = client->sessionId;
    client->moveBy = now + 30s;
    send(*client,
         Json{{"metadata", metadata("session_reconnect")},
              {"payload", {{"session", sessionObject(*client, "reconnecting", url() + "?reconnect=" + token)}}}});
  }
}

void EventSubFake::closeAll(int code, const std::string& reason) {
  // A copy again, because closing may remove clients from the list.
  for (auto& client : std::vector(clients_)) closeClient(*client, code, reason);
}

}  // namespace fakes
