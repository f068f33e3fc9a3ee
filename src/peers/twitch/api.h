#pragma once
// The session's credentials for a Helix call, and the one way a request reaches the Helix host:
// the bearer token and the application's client id on every request.
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "peers/twitch/rate_limit.h"
#include "peers/twitch/state.h"
#include "core/http.h"
#include "core/result.h"

namespace twitch {

// The application's client id, a build setting; sent as "Client-Id" and in the sign-in address.
inline constexpr std::string_view CLIENT_ID = CORVULINE_TWITCH_CLIENT_ID;

// Whoever makes credentials names the limiter their requests pass: the Twitch record's, which
// `credentials` copies with the token.
struct Credentials {
  Credentials(std::string token, std::string userId, std::shared_ptr<HelixLimiter> through, Caller as = Caller::Page)
      : access_token(std::move(token)), user_id(std::move(userId)), limiter(std::move(through)), caller(as) {}

  std::string access_token;
  std::string user_id;                    // empty when the call did not ask for it
  std::shared_ptr<HelixLimiter> limiter;  // none only for a test's bare request, which goes unlimited
  Caller caller = Caller::Page;           // how long a call may wait for Twitch's budget
};

// Copies the token (and, when `noUserId` is given, the user id) from the session, with the
// record's limiter. Fails with `notAuthenticated` without a token, with `noUserId` without a user
// id.
core::Result<Credentials> credentials(SharedState& state, std::string_view notAuthenticated,
                                      std::optional<std::string_view> noUserId);
// The token and the user id, with the short texts most commands use: "Not authenticated", "No user ID".
inline core::Result<Credentials> credentials(SharedState& state) {
  return credentials(state, "Not authenticated", "No user ID");
}

// An answer from Helix, or the limiter's refusal to wait for one.
struct HelixReply : core::http::Reply {
  // Set when Twitch's rate limit stopped the call: "Twitch's rate limit is reached; try again in
  // N s". The reply is then either the 429 itself or, when nothing was sent, unsent.
  std::optional<std::string> rateLimited;
};

// Sends one request to the Helix host, for the Helix client (helix_client.h), which knows the
// paths: `pathAndQuery` begins with "/helix/". A body is sent as it stands, with "Content-Type:
// application/json". `timeout` limits the transfer (the client's default when not given). The
// request goes on `who`'s token and passes `who`'s limiter (see rate_limit.h) as `who`'s caller;
// one answered 429 was not acted on by Twitch and goes again once the budget allows.
QCoro::Task<HelixReply> helixRequest(std::string method, std::string pathAndQuery, Credentials who,
                                     std::optional<std::string> body = std::nullopt,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace twitch
