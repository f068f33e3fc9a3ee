#pragma once
// The EventSub module's state record: the one session with the platform's EventSub service, its
// cached credentials and the reconnect loop's counters. Touched only by the commands and tasks of
// the main thread's event loop, so it needs no lock; any member may change across a co_await.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "peers/status_feed.h"
#include "core/clock.h"

namespace eventsub {

class Connection;

struct Credentials {
  std::string access_token;
  std::string broadcaster_user_id;
  std::string client_id;
};

// Message ids handled within the last ten minutes, oldest first: a message the server sends
// again is handled once.
class RecentMessages {
 public:
  static constexpr std::chrono::minutes kWindow{10};
  // False when the id was handled within the window; otherwise notes it.
  bool first(const std::string& id, core::Clock::time_point now);

 private:
  std::deque<std::pair<core::Clock::time_point, std::string>> order_;
  std::unordered_set<std::string> ids_;
};

struct State {
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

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
  RecentMessages handled;

  // Tells the pages of each change of EVENTSUB_CONNECTED, as is_eventsub_connected answers it.
  commands::StatusFeed status{"eventsub-status-changed"};

  // Tasks that outlive a call hold this weakly and stop once the record is gone.
  std::shared_ptr<const int> life = std::make_shared<const int>(0);
};

}  // namespace eventsub
