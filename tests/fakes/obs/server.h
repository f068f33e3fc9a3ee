#pragma once
// A loopback obs-websocket 5 server that behaves like OBS: Hello with or without the
// authentication challenge, close 4009 on a wrong password, close 4007 on a request before
// Identified, answers with "requestStatus" (600 for a missing resource), a small scene model, and
// on demand delayed or dropped answers, silence, "InputVolumeMeters" events, closes with a code,
// cut or frozen connections, and a crash after which it listens again on the same port. Its Hello and
// the answers it does not model come from the snapshots in tests/snapshots/obs/.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocketServer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

class QWebSocket;

namespace fakes {

using core::json::Json;

struct ObsReply {
  bool ok = true;
  std::optional<std::int64_t> code = 100;
  std::optional<std::string> comment;
  std::optional<Json> responseData;
  std::chrono::milliseconds delay{0};
  bool drop = false;  // never answer
  bool hold = false;  // answer only at releaseHeld(), as an OBS that takes its time

  static ObsReply success(std::optional<Json> data = std::nullopt) { return ObsReply{.responseData = std::move(data)}; }
  static ObsReply failure(std::int64_t code, std::optional<std::string> comment) {
    return ObsReply{.ok = false, .code = code, .comment = std::move(comment)};
  }
};

class FakeObs {
 public:
  explicit FakeObs(std::optional<std::string> password = std::nullopt);
  ~FakeObs();
  FakeObs(const FakeObs&) = delete;
  FakeObs& operator=(const FakeObs&) = delete;

  std::uint16_t port() const;
  // The connect_obs "config" for this server.
  Json config(std::optional<std::string> password = std::nullopt) const;

  // ---- behaviour ----
  bool silent = false;                      // accept the WebSocket, never send the Hello
  std::chrono::milliseconds helloDelay{0};  // how long the Hello waits after the WebSocket opened
  std::optional<Json> helloOverride;        // the "d" of the Hello instead of the usual one
  std::optional<std::string> rawHello;      // the Hello's whole text, sent as it is
  int identifiedOp = 2;                     // the op of the answer to a good Identify
  // Closes the connection with this code and reason instead of answering any Identify.
  std::optional<std::pair<int, std::string>> refuseIdentify;
  // Answers instead of the scene model when it returns a reply (the request type and its data).
  std::function<std::optional<ObsReply>(const std::string&, const Json&)> handler;

  // ---- the scene model ----
  std::vector<std::string> scenes;  // in OBS's answer order (index 0 is the bottom of OBS's list)
  std::string programScene;
  std::map<std::string, Json> sceneItems;  // scene name -> array of item objects as OBS lists them
  std::vector<Json> collections;

  // ---- what the fake saw ----
  struct Request {
    std::string type;
    std::string id;
    std::optional<Json> data;
  };
  std::vector<Request> requests;
  std::vector<std::string> identifyFrames;  // the raw text of every Identify
  std::vector<QString> negotiatedSubprotocols;
  int connections = 0;
  int disconnections = 0;
  std::vector<int> closeCodesSent;

  // Sends an event frame to every identified client subscribed to the event's category (the
  // Identify's eventSubscriptions; a client that gave none has obs-websocket's "All", which leaves
  // the high-volume InputVolumeMeters out).
  void sendEvent(const std::string& type, Json data);
  // The same from the event loop after `delay`, as OBS sends the events a request causes after
  // its answer.
  void sendEventLater(std::chrono::milliseconds delay, const std::string& type, Json data);
  // Sends the held answers, in the order their requests came; returns how many went out.
  std::size_t releaseHeld();
  // Closes every client connection with this code and reason, as OBS does when it quits (1001),
  // when its password changes (4009) or when it ends a session (4011).
  void closeAll(int code = 1001, const std::string& reason = {});
  // Cuts every client connection without a close frame, as a crashed OBS or a lost network does.
  void dropAll();
  // Stops reading from every client connected now: no answers, no pongs, as an OBS that hangs or a
  // network that goes dark without a word. Later connections are served as usual.
  void freeze();
  // Stops listening and cuts every client, as OBS crashing; listen() starts again on the same port.
  void crash();
  bool listen();
  // Waits until `done` holds (checked after every frame and connection change); false after `limit`.
  QCoro::Task<bool> until(std::function<bool()> done, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct Client;
  void onConnection();
  void onText(Client& client, const QString& text);
  void answer(Client& client, const Json& d);
  ObsReply model(const std::string& type, const Json& data);
  Json* findItem(const std::string& scene, const Json& data);
  void poke();

  std::optional<std::string> password_;
  std::uint16_t port_ = 0;
  const Json hello_;  // the "d" of the Hello of a server with a password
  const Json defaultTransform_;
  QTcpServer tcp_;
  QWebSocketServer server_;
  std::vector<QPointer<QTcpSocket>> tcpSockets_;
  std::vector<std::shared_ptr<Client>> clients_;
  struct Waiter;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  std::vector<std::pair<QPointer<QWebSocket>, QString>> held_;
};

}  // namespace fakes
