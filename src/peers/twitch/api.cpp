/*
 * Takes a session's Twitch credentials under its lock and uses them to send Helix requests.
 * `credentials` copies the token, the limiter and, if asked, the user id, so the caller holds no
 * lock while a request is under way. `helixRequest` builds the request once, then loops: the
 * limiter admits it, the HTTP client sends it, and the limiter learns from the reply whether it
 * must go again.
 */
#include "peers/twitch/api.h"

#include "core/endpoint.h"
#include "core/logging.h"

namespace twitch {
namespace {

// A request answered 429 goes again at most this often.
constexpr int kMostResends = 2;

}  // namespace

core::Result<Credentials> credentials(SharedState& state, std::string_view notAuthenticated,
                                      std::optional<std::string_view> noUserId) {
  auto session = state.lock();
  if (!session->access_token) return core::fail(core::ErrorKind::NotConnected, std::string(notAuthenticated));
  Credentials out{*session->access_token, {}, state.helix_limiter};
  if (noUserId) {
    if (!session->user_id) return core::fail(core::ErrorKind::NotConnected, std::string(*noUserId));
    out.user_id = *session->user_id;
  }
  return out;
}

QCoro::Task<HelixReply> helixRequest(std::string method, std::string pathAndQuery, Credentials who,
                                     std::optional<std::string> body,
                                     std::optional<std::chrono::milliseconds> timeout) {
  core::http::Request request;
  // Anything but a GET may change something at Twitch, so it is marked to go at most once. The
  // resend below is for a 429, which was not acted on.
  request.atMostOnce = method != "GET";
  request.method = std::move(method);
  request.url = core::endpoint("HELIX") + pathAndQuery;
  request.peer = "Twitch";
  request.headers = {{"Authorization", "Bearer " + who.access_token}, {"Client-Id", std::string(CLIENT_ID)}};
  request.body = std::move(body);
  if (timeout) request.timeout = *timeout;

  // The request holds its limiter: a record that goes meanwhile does not take it away.
  const std::shared_ptr<HelixLimiter> limiter = std::move(who.limiter);
  HelixReply reply;
  for (int sent = 0;; ++sent) {
    if (limiter) {
      auto admitting = limiter->admit(who.caller);
      if (auto admitted = co_await std::move(admitting); !admitted) {
        // Refused before the first send, there is no reply, so the refusal becomes the error.
        // Later, `reply` still holds the last 429 and only gains `rateLimited`.
        if (sent == 0) {
          reply.failed = true;
          reply.error = reply.cause = admitted.error().text;
        }
        reply.rateLimited = std::move(admitted.error().text);
        co_return reply;
      }
    }
    auto sending = core::http::send(request);
    static_cast<core::http::Reply&>(reply) = co_await std::move(sending);
    // `sent` counts from 0, so with two resends the third reply is returned whatever it says.
    if (!limiter || !limiter->learn(reply) || sent == kMostResends) co_return reply;
    core::log("twitch")->warn("Twitch's rate limit is reached: {} {} goes again once it allows", request.method,
                              pathAndQuery.substr(0, pathAndQuery.find('?')));
  }
}

}  // namespace twitch
