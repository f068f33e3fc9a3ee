#pragma once
// The EventSub session's state record: the one connection with the platform's EventSub service,
// its cached credentials, the reconnect loop's counters, and the handler the feature layer
// installs for every text frame. Touched only by the commands and tasks of the main thread's event
// loop, so it needs no lock; any member may change across a co_await.
#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/status_feed.h"
#include "peers/twitch/eventsub/records.h"
#include "peers/twitch/rate_limit.h"
#include "core/lifetime.h"
#include "core/result.h"

namespace eventsub {

class Connection;

struct Credentials {
  Credentials(std::string token, std::string broadcasterId, std::string clientId,
              std::shared_ptr<twitch::HelixLimiter> through)
      : access_token(std::move(token)),
        broadcaster_user_id(std::move(broadcasterId)),
        client_id(std::move(clientId)),
        limiter(std::move(through)) {}

  std::string access_token;
  std::string broadcaster_user_id;
  std::string client_id;
  // The Twitch record's, which the session's Helix requests pass.
  std::shared_ptr<twitch::HelixLimiter> limiter;
};

// What becomes of one text frame of the session, decoded (or the reason it could not be); the
// reader waits for it before it takes the next frame, and logs its error.
using FrameHandler = std::function<QCoro::Task<core::Result<>>(core::Result<Frame>)>;

struct Session {
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Raised once a welcome gave the session its id; lowered when the connection ends, or when the
  // attempt fails after the welcome.
  bool EVENTSUB_CONNECTED = false;
  std::optional<std::string> EVENTSUB_SESSION_ID;
  // Those of the latest attempt; never cleared, the reconnect loop uses them.
  std::optional<Credentials> EVENTSUB_CREDENTIALS;
  std::atomic<std::uint32_t> EVENTSUB_RECONNECT_ATTEMPTS{0};
  std::atomic<bool> EVENTSUB_RECONNECTING{false};

  // An attempt is between its skip check and its end: one session at a time.
  bool connecting = false;
  // A reconnect request is being followed.
  bool handingOver = false;
  // The connection whose frames are being handled.
  std::shared_ptr<Connection> live;
  // Installed by the feature layer before it starts the session; a frame that comes without one
  // is dropped.
  FrameHandler on_frame;

  // Tells the pages of each change of EVENTSUB_CONNECTED, as is_eventsub_connected answers it.
  shell::StatusFeed status{"eventsub-status-changed"};

  // Tasks that outlive a call keep the record through this and stop once it has ended.
  core::Lifetime lifetime;
};

}  // namespace eventsub
