#pragma once
// The EventSub module's state record: the session with the platform's EventSub service (its
// connection, credentials and reconnect counters, in the peer's record) and what the router keeps
// of the messages it handled. Touched only by the commands and tasks of the main thread's event
// loop, so it needs no lock; any member may change across a co_await.
#include <chrono>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>

#include "peers/twitch/eventsub/state.h"
#include "core/clock.h"

namespace eventsub {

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

struct State : Session {
  RecentMessages handled;
};

}  // namespace eventsub
