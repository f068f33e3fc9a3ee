#pragma once
// The EventSub sessions as both halves of the Twitch fake see them: the websocket server opens
// and closes them, the Helix group binds subscriptions to them, as the real service does. Safe
// from any thread (Helix answers on its own threads).
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

class EventSubSessions {
 public:
  using Json = nlohmann::ordered_json;
  struct Subscription {
    std::string id;
    std::string type;
    std::string version;
    Json condition;
  };

  void open(const std::string& sessionId);
  void close(const std::string& sessionId);
  bool connected(const std::string& sessionId) const;

  // Binds a subscription: none, or the HTTP status and message of the refusal (400 for a session
  // that is not connected, 409 for a subscription the session already has).
  std::optional<std::pair<int, std::string>> subscribe(const std::string& sessionId, Subscription subscription);
  std::vector<Subscription> subscriptions(const std::string& sessionId) const;
  bool subscribed(const std::string& sessionId, const std::string& type) const;

 private:
  struct Session {
    bool connected = false;
    std::vector<Subscription> subscriptions;
  };
  mutable std::mutex lock_;
  std::map<std::string, Session> sessions_;
};

}  // namespace fakes
