/*
 * Copies the sign-in data out of the session, then sends one authorised Helix request with it. The
 * copies let the caller await the answer without holding the session lock.
 */
#include "commands/twitch/api.h"

#include "core/endpoint.h"

namespace twitch {

core::Result<Credentials> credentials(SharedState& state, std::string_view notAuthenticated,
                                      std::optional<std::string_view> noUserId) {
  auto session = state.lock();
  // Tested first, so a session lacking both values reports the missing token.
  if (!session->access_token) return core::fail(core::ErrorKind::NotConnected, std::string(notAuthenticated));
  Credentials out{*session->access_token, {}};
  if (noUserId) {
    if (!session->user_id) return core::fail(core::ErrorKind::NotConnected, std::string(*noUserId));
    out.user_id = *session->user_id;
  }
  return out;
}

QCoro::Task<HelixReply> helixRequest(std::string method, std::string pathAndQuery, std::string accessToken,
                                     std::optional<std::string> body,
                                     std::optional<std::chrono::milliseconds> timeout) {
  core::http::Request request;
  // Must come before the move of method below. Sending a PATCH or POST twice could apply its
  // change twice.
  request.atMostOnce = method != "GET";
  request.method = std::move(method);
  request.url = core::endpoint("HELIX") + pathAndQuery;
  request.peer = "Twitch";
  request.headers = {{"Authorization", "Bearer " + accessToken}, {"Client-Id", std::string(CLIENT_ID)}};
  request.body = std::move(body);
  // Without a given time-out, the request keeps its own default.
  if (timeout) request.timeout = *timeout;
  auto sending = core::http::send(std::move(request));
  co_return co_await std::move(sending);
}

}  // namespace twitch
