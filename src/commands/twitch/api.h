#pragma once
// How every Helix call is made: the session's token and user id copied under the session lock,
// one request with the bearer token and the application's client id, the status tested, the
// answer read with the Helix reader. Each call keeps its own message texts.
#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <string_view>

#include "commands/twitch/state.h"
#include "core/json.h"
#include "core/result.h"

namespace twitch {

// The application's client id, a build setting; sent as "Client-Id" and in the sign-in address.
inline constexpr std::string_view CLIENT_ID = CORVULINE_TWITCH_CLIENT_ID;

struct Credentials {
  std::string access_token;
  std::string user_id;  // empty when the call did not ask for it
};

// Copies the token (and, when `noUserId` is given, the user id) from the session. Fails with
// `notAuthenticated` without a token, with `noUserId` without a user id.
core::Result<Credentials> credentials(SharedState& state, std::string_view notAuthenticated,
                                      std::optional<std::string_view> noUserId);

struct HelixReply {
  bool sent = false;           // false: no answer at all (no connection, TLS, time-out)
  std::string transportError;  // why, when not sent
  int status = 0;
  std::string body;
  bool bodyComplete = true;  // false: the answer broke off before its body was all there

  bool success() const { return sent && status >= 200 && status < 300; }
  // "401 Unauthorized"
  std::string statusText() const;
};

// "{code} {canonical reason}", e.g. "404 Not Found".
std::string statusText(int status);

// Sends one request to the Helix host: `pathAndQuery` begins with "/helix/". A body is sent as
// compact JSON text with "Content-Type: application/json".
QCoro::Task<HelixReply> helixRequest(QByteArray verb, std::string pathAndQuery, std::string accessToken,
                                     std::optional<core::json::Json> body = std::nullopt);
// The same with a body sent as the given text, for a body whose exact text matters.
QCoro::Task<HelixReply> helixRequestText(QByteArray verb, std::string pathAndQuery, std::string accessToken,
                                         std::string bodyText);

}  // namespace twitch
