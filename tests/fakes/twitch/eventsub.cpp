/*
 * Checks a subscription request step by step, hands it to the attached sessions and reports the
 * one made. The first failed check decides the answer, and a refusal configured for the type comes
 * before the checks of version, condition and transport. The setters lock for themselves; the
 * request path relies on the server's lock.
 */
#include "fakes/twitch/eventsub.h"

#include "fakes/answer_control.h"

namespace fakes {

using twitch::Json;

// Until sessions are attached, a request that passes the other checks is answered 400, as for a
// session that is gone.
void HelixEventSub::attach(std::shared_ptr<EventSubSessions> sessions) {
  std::lock_guard lk(shared_.lock);
  sessions_ = std::move(sessions);
}

// The listener runs inside handle(), with the server's lock held, so it must not call setters that
// take that lock.
void HelixEventSub::onSubscribed(std::function<void(const std::string&, const std::string&)> listener) {
  std::lock_guard lk(shared_.lock);
  onSubscribed_ = std::move(listener);
}

// One status is kept per type, and a later call replaces it.
void HelixEventSub::refuse(const std::string& type, int status) {
  std::lock_guard lk(shared_.lock);
  refusals_[type] = status;
}

void HelixEventSub::accept(const std::string& type) {
  std::lock_guard lk(shared_.lock);
  refusals_.erase(type);
}

bool HelixEventSub::handle(const twitch::Call& call, httplib::Response& res) {
  if (call.req.path != "/helix/eventsub/subscriptions") return false;
  // The path belongs to this group whatever the method, so other methods are answered here and not
  // passed on.
  if (call.req.method != "POST") {
    twitch::refuse(res, 404, "Not Found");
    return true;
  }
  auto body = twitch::jsonBody(call.req, res);
  if (!body) return true;
  const std::string type = body->value("type", "");
  // Each known type names the broadcaster under its own condition key; null marks an unknown type
  // and must be ruled out before the key is used.
  const char* conditionKey = type == "channel.channel_points_custom_reward_redemption.add" ? "broadcaster_user_id"
                             : type == "channel.raid"                                      ? "to_broadcaster_user_id"
                                                                                           : nullptr;
  const auto refusal = refusals_.find(type);
  // With 429 set for "channel.raid", even a request with a broken condition gets 429. A status of
  // 0 passes on to the normal checks and matters again only after the subscription is made.
  if (refusal != refusals_.end() && refusal->second != 0)
    return twitch::refuse(res, refusal->second, "subscription refused"), true;
  if (!conditionKey) return twitch::refuse(res, 400, "unknown subscription type"), true;
  if (!twitch::isText(*body, "version") || (*body)["version"] != "1")
    return twitch::refuse(res, 400, "unsupported subscription version"), true;
  const Json condition = body->value("condition", Json());
  // Exactly one member is allowed, so a condition with the right key plus another one is refused.
  if (!condition.is_object() || condition.size() != 1 || !twitch::isText(condition, conditionKey))
    return twitch::refuse(res, 400, "invalid condition"), true;
  if (condition[conditionKey] != call.account.id)
    return twitch::refuse(res, 403, "subscription missing proper authorization"), true;
  const Json transport = body->value("transport", Json());
  if (!transport.is_object() || transport.value("method", "") != "websocket" ||
      !twitch::isText(transport, "session_id"))
    return twitch::refuse(res, 400, "invalid transport"), true;
  const std::string sessionId = transport["session_id"];
  if (!sessions_)
    return twitch::refuse(res, 400, "websocket transport session does not exist or has already disconnected"), true;

  // The id is drawn before the sessions decide, so a refused subscription still uses up a number.
  EventSubSessions::Subscription subscription{shared_.newId("subscription"), type, "1", condition};
  if (auto refused = sessions_->subscribe(sessionId, subscription))
    return twitch::refuse(res, refused->first, refused->second), true;
  // The clock is read twice, which puts connected_at one second after created_at.
  Json item = {{"id", subscription.id},
               {"status", "enabled"},
               {"type", type},
               {"version", "1"},
               {"condition", condition},
               {"created_at", shared_.now()},
               {"transport", {{"method", "websocket"}, {"session_id", sessionId}, {"connected_at", shared_.now()}}},
               {"cost", 0}};
  // The listener is told before the answer is dropped, so a subscription whose answer gets lost is
  // still reported.
  if (onSubscribed_) onSubscribed_(type, sessionId);
  // An entry found here can only hold 0, since other statuses returned above.
  if (refusal != refusals_.end()) AnswerControlServer::dropAnswer();
  res.status = 202;
  res.set_content(Json{{"data", Json::array({item})}, {"total", 1}, {"total_cost", 0}, {"max_total_cost", 10}}.dump(),
                  "application/json");
  return true;
}

}  // namespace fakes
