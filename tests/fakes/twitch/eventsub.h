#pragma once
// The EventSub subscription endpoint of the Twitch fake, POST /helix/eventsub/subscriptions, for
// the websocket transport. Like the real service: the body names a known type with version "1"
// and its condition the token's own user, the transport is "websocket" with the id of a session
// that is connected now (400 otherwise), the same subscription twice is refused with 409, and a
// subscription made answers 202.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fakes/eventsub/sessions.h"
#include "fakes/twitch/helix.h"

namespace fakes {

class HelixEventSub : public twitch::Group {
 public:
  explicit HelixEventSub(twitch::Shared& shared) : shared_(shared) {}

  // The sessions of the EventSub fake whose subscriptions this endpoint makes.
  void attach(std::shared_ptr<EventSubSessions> sessions);

  // Called, on the server's thread, for every subscription made: its type and session id.
  void onSubscribed(std::function<void(const std::string&, const std::string&)> listener);
  // Requests for this subscription type are refused with the status from now on; status 0: the
  // subscription is made but its answer never leaves.
  void refuse(const std::string& type, int status);
  // Requests for this subscription type are served again.
  void accept(const std::string& type);

  bool handle(const twitch::Call& call, httplib::Response& res) override;

 private:
  twitch::Shared& shared_;
  std::shared_ptr<EventSubSessions> sessions_;
  std::map<std::string, int> refusals_;
  std::function<void(const std::string&, const std::string&)> onSubscribed_;
};

}  // namespace fakes
