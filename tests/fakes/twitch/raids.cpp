/*
 * Keeps at most one pending raid, as the target's id in an optional. A start sets it after a chain
 * of checks, and a cancel or finishRaid empties it. start and cancel run under the lock that
 * TwitchFake::handle holds, while pendingRaid and finishRaid take it themselves.
 */
#include "fakes/twitch/raids.h"

namespace fakes {

using twitch::refuse;

HelixRaids::HelixRaids(twitch::Shared& shared, const HelixDirectory& directory)
    : shared_(shared), directory_(directory) {}

std::optional<std::string> HelixRaids::pendingRaid() const {
  std::lock_guard lk(shared_.lock);
  return pending_;
}

// Does nothing when no raid is pending. starts_ is kept, so finished raids still count toward the
// limit.
void HelixRaids::finishRaid() {
  std::lock_guard lk(shared_.lock);
  pending_.reset();
}

bool HelixRaids::handle(const twitch::Call& call, httplib::Response& res) {
  if (call.req.path != "/helix/raids") return false;
  if (call.req.method == "POST") start(call, res);
  else if (call.req.method == "DELETE") cancel(call, res);
  else return false;
  return true;
}

void HelixRaids::start(const twitch::Call& call, httplib::Response& res) {
  if (!call.req.has_param("from_broadcaster_id"))
    return refuse(res, 400, "Missing required parameter \"from_broadcaster_id\"");
  if (call.param("from_broadcaster_id") != call.account.id)
    return refuse(res, 401, "The ID in from_broadcaster_id must match the user ID found in the request's OAuth token.");
  if (!call.req.has_param("to_broadcaster_id"))
    return refuse(res, 400, "Missing required parameter \"to_broadcaster_id\"");
  // Counted before the target is looked at, so a start refused for an offline or unknown target
  // uses up one of the ten too; the eleventh gets 429.
  if (++starts_ > kStartLimit)
    return refuse(res, 429,
                  "The broadcaster exceeded the number of raid requests that they may make. The limit is 10 requests "
                  "within a 10-minute window.");
  const auto target = call.param("to_broadcaster_id");
  if (target == call.account.id) return refuse(res, 400, "You may not raid yourself.");
  const HelixDirectory::Channel* channel = directory_.channelById(target);
  if (!channel) return refuse(res, 404, "The targeted channel was not found.");
  if (!channel->live) return refuse(res, 400, "The targeted channel is offline.");
  // Tested last, so a bad target is reported as such even while a raid is pending.
  if (pending_) return refuse(res, 409, "The broadcaster is already in the process of raiding another channel.");
  pending_ = target;
  twitch::sendData(res, twitch::Json::array({{{"created_at", shared_.now()}, {"is_mature", false}}}));
}

void HelixRaids::cancel(const twitch::Call& call, httplib::Response& res) {
  if (!twitch::forBroadcaster(call.param("broadcaster_id"), call.account, res)) return;
  if (!pending_) return refuse(res, 404, "The broadcaster doesn't have a pending raid to cancel.");
  pending_.reset();
  res.status = 204;
}

}  // namespace fakes
