#pragma once
// The EventSub session: one websocket to core::endpoint("EVENTSUB"), its welcome, the two
// subscriptions made through Helix for the welcome's session id, and a reader that hands every
// text frame to the session's installed handler, one at a time, in arrival order. When the
// connection ends, a reconnect loop tries again after 1, 2, 4 … seconds (at most 60) for at most
// 10 attempts; its waits go through core::clock().
//
// Beyond the bare protocol the client keeps three promises: a start while an attempt runs is a
// no-op, so there is never a second session; a connection silent for longer than the welcome's
// keepalive time plus a margin counts as dead and goes through the reconnect; and a
// "session_reconnect" is followed by connecting to its URL (same scheme and host as the
// configured endpoint only), waiting for that connection's welcome and only then dropping the old
// one, so no event falls between them.
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "peers/twitch/eventsub/state.h"
#include "core/result.h"

namespace eventsub {

inline constexpr std::uint32_t kMaxReconnectAttempts = 10;
// How long the server may take to send its welcome after the connection opened (and to open it).
inline constexpr std::chrono::seconds kWelcomeLimit{10};
// Silence allowed beyond the keepalive time the welcome gave, for a keepalive on its way.
inline constexpr std::chrono::seconds kKeepaliveMargin{5};

// 2^(attempt-1) seconds, at most 60.
std::chrono::seconds reconnect_delay(std::uint32_t attempt);

// Connects, waits for the welcome, subscribes and starts the reader; returns once the reader runs.
// Succeeds at once, changing nothing, while connected or while another attempt is under way. The
// frames go to the session's `on_frame`. The subscriptions pass `limiter`, the Twitch record's.
QCoro::Task<core::Result<>> start_eventsub_connection(Session& session, std::string access_token,
                                                      std::string broadcaster_user_id, std::string client_id,
                                                      std::shared_ptr<twitch::HelixLimiter> limiter);

// The raid subscription for the session; a refusal is logged and is not an error.
QCoro::Task<core::Result<>> subscribe_to_raids(std::string access_token, std::string broadcaster_user_id,
                                               std::string client_id, std::string session_id,
                                               std::shared_ptr<twitch::HelixLimiter> limiter);

// Starts the reconnect loop unless one runs.
void trigger_eventsub_reconnect(Session& session);
QCoro::Task<> eventsub_reconnect_loop(Session& session);

// Follows a reconnect request of the server to `reconnect_url`.
void follow_reconnect(Session& session, const std::string& reconnect_url);

}  // namespace eventsub
