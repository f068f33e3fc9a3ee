#pragma once
// The one clock for waits longer than a request (timed reverts, polls, back-offs, time-outs): now,
// sleep and run later. The program runs on the steady system clock; a test installs a TestClock and
// moves time on by hand, so long waits are tested without waiting for them.
#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/lifetime.h"

namespace core {

class Clock {
 public:
  using duration = std::chrono::milliseconds;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Completes once `length` has passed on this clock.
  QCoro::Task<> sleep(duration length);
  // The same, or at once when `until` ends first (inside its `end`, or before the sleep began):
  // true when the whole length passed. The sleep of a loop that goes with its record, or of a
  // time-out called off once what it limits is over. Main thread only.
  QCoro::Task<bool> sleep(duration length, Lifetime::View until);
  // Runs fn on the event loop once `length` has passed; `what` names it in the log if it throws.
  // With `until`, not at all when that ends first: the wait goes then.
  void runLater(duration length, std::function<void()> fn, std::string what, Lifetime::View until = {});

 protected:
  using Ticket = std::uint64_t;
  // Calls `due` on the event loop once `length` has passed, unless `disarm` comes first; nullopt
  // when it is due already and the caller goes on at once.
  virtual std::optional<Ticket> arm(duration length, std::function<void()> due) = 0;
  virtual void disarm(Ticket ticket) = 0;

 private:
  struct Wait;
};

// The clock in use: the system clock unless a TestClock is installed.
Clock& clock();
// The steady system clock, whichever is in use: for limits that run in real time in tests too.
Clock& systemClock();

// A clock that stands still until advanced. While one exists it is the clock in use (the last
// made, if several); destroying it puts the previous one back and resumes the waits still on it.
// Main thread only.
class TestClock final : public Clock {
 public:
  TestClock();
  ~TestClock() override;
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  time_point now() const override { return now_; }

  // Moves time on by `length`. Every wait that falls due meanwhile resumes, in the order they fall
  // due (in the order they began for the same moment), with now() at its due time; waits that
  // begin while advancing and fall due within it resume too.
  void advance(duration length);
  // How many sleeps are waiting.
  std::size_t waiting() const { return waits_.size(); }

 protected:
  std::optional<Ticket> arm(duration length, std::function<void()> due) override;
  void disarm(Ticket ticket) override;

 private:
  time_point now_;
  Ticket order_ = 0;
  std::map<std::pair<time_point, Ticket>, std::function<void()>> waits_;
  std::unordered_map<Ticket, time_point> dueOf_;
  Clock* previous_;
};

}  // namespace core
