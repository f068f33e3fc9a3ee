#pragma once
// A loopback stand-in for Twitch's EventSub websocket service, on an ephemeral port (ws://, path
// "/ws"). Like the real one: a "session_welcome" with the session id and the keepalive time
// ("?keepalive_timeout_seconds=10..600", default 10) as soon as a client connects; a
// "session_keepalive" whenever it has sent nothing for that long; close 4003 when nothing
// subscribed to the session within 10 seconds of its welcome; notifications only for what the
// session subscribed to, each with its own "message_id" and sent again with the same one on
// demand; "session_reconnect" with a "reconnect_url" on which the same session (with its
// subscriptions) is welcomed again, after which messages go there; close 4004 when the client did
// not move within 30 seconds, 4007 for a reconnect URL that is not valid. Its waits go through
// core::clock(), so tests on the test clock decide when they fall due. Main thread only.
#include <QCoro/QCoroTask>
#include <QWebSocketServer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/lifetime.h"
#include "fakes/eventsub/sessions.h"

class QWebSocket;

namespace fakes {

class EventSubFake {
 public:
  using Json = core::json::Json;

  EventSubFake();
  ~EventSubFake();
  EventSubFake(const EventSubFake&) = delete;
  EventSubFake& operator=(const EventSubFake&) = delete;

  std::string url() const;  // ws://127.0.0.1:{port}/ws
  std::uint16_t port() const { return port_; }
  // For the Twitch fake's subscription endpoint.
  std::shared_ptr<EventSubSessions> sessions() const { return sessions_; }

  // ---- behaviour ----
  bool sendKeepalives = true;  // false: silence after the welcome, as a dead connection
  // false: a client that follows a reconnect URL is connected but never welcomed, and the session
  // stays on its old socket.
  bool welcomeReconnects = true;
  // Called with the session id of every welcome sent.
  std::function<void(const std::string&)> onWelcome;

  // ---- actions ----
  // A notification to every connected session subscribed to the type; its message id.
  std::string notify(const std::string& subscriptionType, Json event);
  // A notification sent before, again, with the same message id, to the sessions' current sockets.
  void resend(const std::string& messageId);
  // A "session_reconnect" on every session; a reconnect URL that is not valid gets close 4007.
  void requestReconnect(bool validUrl = true);
  // Closes every client with the code, as the service does when it ends sessions.
  void closeAll(int code, const std::string& reason = {});
  // Stops listening and cuts every client; listen() takes the same port again.
  void stopListening();
  bool listen();

  // ---- what the fake saw ----
  int connections = 0;
  int welcomes = 0;
  std::vector<int> closeCodesSent;
  // Sockets closed by the client (with a close frame or not) while the fake still served them.
  int clientCloses = 0;
  // The session ids of the clients connected now.
  std::vector<std::string> openSessions() const;

 private:
  struct Client;
  void onConnection();
  void send(Client& client, const Json& frame);
  void closeClient(Client& client, int code, const std::string& reason);
  Json metadata(const std::string& type, const std::optional<std::string>& subscriptionType = std::nullopt);
  Json sessionObject(const Client& client, const char* status, std::optional<std::string> reconnectUrl);
  Client* currentOf(const std::string& sessionId);
  static QCoro::Task<> timers(std::weak_ptr<Client> weak, core::Lifetime::View client, EventSubFake* fake);

  QWebSocketServer server_;
  std::uint16_t port_ = 0;
  std::shared_ptr<EventSubSessions> sessions_ = std::make_shared<EventSubSessions>();
  std::vector<std::shared_ptr<Client>> clients_;
  std::map<std::string, std::string> reconnectTokens_;        // token -> session id
  std::map<std::string, std::pair<std::string, Json>> sent_;  // message id -> (subscription type, frame)
  int nextId_ = 1;
};

}  // namespace fakes
