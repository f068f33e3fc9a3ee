/*
 * Keeps a mutex-guarded map from session id to a connected flag and the subscriptions bound to it.
 * subscribe() succeeds after open() and until close(), which clears the flag but leaves the list
 * readable. Each method takes the non-recursive lock itself, so none may call another.
 */
#include "fakes/eventsub/sessions.h"

#include <algorithm>

namespace fakes {

void EventSubSessions::open(const std::string& sessionId) {
  std::lock_guard lk(lock_);
  // Reopening a closed id keeps its earlier subscriptions, so binding one of them again is refused
  // with 409.
  sessions_[sessionId].connected = true;
}

void EventSubSessions::close(const std::string& sessionId) {
  std::lock_guard lk(lock_);
  // An id that was not opened gets an entry here too, disconnected and with an empty list.
  sessions_[sessionId].connected = false;
}

bool EventSubSessions::connected(const std::string& sessionId) const {
  std::lock_guard lk(lock_);
  auto it = sessions_.find(sessionId);
  return it != sessions_.end() && it->second.connected;
}

std::optional<std::pair<int, std::string>> EventSubSessions::subscribe(const std::string& sessionId,
                                                                       Subscription subscription) {
  std::lock_guard lk(lock_);
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end() || !it->second.connected)
    return std::pair{400, std::string("websocket transport session does not exist or has already disconnected")};
  auto& list = it->second.subscriptions;
  if (std::any_of(list.begin(), list.end(), [&](const Subscription& s) {
        // Version and id are not compared: the same type and condition under another version is
        // still a duplicate.
        return s.type == subscription.type && s.condition == subscription.condition;
      }))
    return std::pair{409, std::string("subscription already exists")};
  list.push_back(std::move(subscription));
  return std::nullopt;
}

std::vector<EventSubSessions::Subscription> EventSubSessions::subscriptions(const std::string& sessionId) const {
  std::lock_guard lk(lock_);
  auto it = sessions_.find(sessionId);
  return it == sessions_.end() ? std::vector<Subscription>{} : it->second.subscriptions;
}

bool EventSubSessions::subscribed(const std::string& sessionId, const std::string& type) const {
  std::lock_guard lk(lock_);
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return false;
  // An empty type matches whatever the session has.
  return std::any_of(it->second.subscriptions.begin(), it->second.subscriptions.end(),
                     [&](const Subscription& s) { return type.empty() || s.type == type; });
}

}  // namespace fakes
