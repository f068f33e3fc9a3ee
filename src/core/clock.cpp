#include "core/clock.h"

#include "core/async.h"

namespace core {
namespace {

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  QCoro::Task<> sleep(duration length) override { return core::sleep(length); }
};

Clock*& current() {
  static SystemClock system;
  static Clock* in_use = &system;
  return in_use;
}

}  // namespace

Clock& clock() { return *current(); }

void Clock::runLater(duration length, std::function<void()> fn, std::string what) {
  spawn(
      [](Clock& clock, duration length, std::function<void()> fn) -> QCoro::Task<> {
        co_await clock.sleep(length);
        fn();
      }(*this, length, std::move(fn)),
      std::move(what));
}

TestClock::TestClock() : now_(std::chrono::steady_clock::now()), previous_(std::exchange(current(), this)) {}

TestClock::~TestClock() {
  current() = previous_;
  // Waits still pending are dropped with their frames' owners; nothing resumes on a dead clock.
  waits_.clear();
}

QCoro::Task<> TestClock::sleep(duration length) { co_await Wait{this, now_ + length}; }

void TestClock::advance(duration length) {
  const time_point until = now_ + length;
  while (!waits_.empty() && waits_.begin()->first.first <= until) {
    auto next = waits_.extract(waits_.begin());
    now_ = next.key().first;
    next.mapped().resume();
  }
  now_ = until;
}

}  // namespace core
