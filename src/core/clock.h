#pragma once
// The one clock for waits longer than a request (timed reverts, polls, back-offs): now, sleep and
// run later. The program runs on the steady system clock; a test installs a TestClock and moves
// time on by hand, so long waits are tested without waiting for them.
#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace core {

class Clock {
 public:
  using duration = std::chrono::milliseconds;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Completes once `length` has passed on this clock.
  virtual QCoro::Task<> sleep(duration length) = 0;
  // Runs fn on the event loop once `length` has passed; `what` names it in the log if it throws.
  void runLater(duration length, std::function<void()> fn, std::string what);
};

// The clock in use: the system clock unless a TestClock is installed.
Clock& clock();

// A clock that stands still until advanced. While one exists it is the clock in use (the last
// made, if several); destroying it puts the previous one back. Main thread only.
class TestClock final : public Clock {
 public:
  TestClock();
  ~TestClock() override;
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  time_point now() const override { return now_; }
  QCoro::Task<> sleep(duration length) override;

  // Moves time on by `length`. Every wait that falls due meanwhile resumes, in the order they fall
  // due (in the order they began for the same moment), with now() at its due time; waits that
  // begin while advancing and fall due within it resume too.
  void advance(duration length);
  // How many sleeps are waiting.
  std::size_t waiting() const { return waits_.size(); }

 private:
  struct Wait {
    TestClock* clock;
    time_point due;
    bool await_ready() const noexcept { return due <= clock->now_; }
    void await_suspend(std::coroutine_handle<> h) { clock->waits_.emplace(std::pair(due, clock->order_++), h); }
    void await_resume() const noexcept {}
  };

  time_point now_;
  std::uint64_t order_ = 0;
  std::map<std::pair<time_point, std::uint64_t>, std::coroutine_handle<>> waits_;
  Clock* previous_;
};

}  // namespace core
