#pragma once
// The EventSub module's state record: the session with the platform's EventSub service (its
// connection, credentials and reconnect counters, in the peer's record) and what the router keeps
// of the messages it handled. Touched only by the commands and tasks of the main thread's event
// loop, so it needs no lock; any member may change across a co_await.
#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "features/eventsub/claimants.h"
#include "peers/twitch/eventsub/records.h"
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

  // What the application puts here, each feature's own: the claimants after the redemptions
  // module, in order; what a redemption that nobody claimed sets off; and what an incoming raid
  // sets off, in order.
  Claimants claimants;
  std::function<QCoro::Task<>(std::string user_name, std::string reward_id, std::optional<std::string> user_input)>
      on_unclaimed;
  std::vector<std::function<QCoro::Task<>(RaidEvent event)>> on_raid;
};

}  // namespace eventsub
