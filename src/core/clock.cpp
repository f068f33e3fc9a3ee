#include "core/clock.h"

#include <QTimer>

#include "core/async.h"

namespace core {
namespace {

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }

 protected:
  // The ticket is the timer, which lives in the thread that sleeps and goes once it has fired.
  std::optional<Ticket> arm(duration length, std::function<void()> due) override {
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, due = std::move(due)] {
      timer->deleteLater();
      due();
    });
    timer->start(length);
    return reinterpret_cast<Ticket>(timer);
  }
  void disarm(Ticket ticket) override { delete reinterpret_cast<QTimer*>(ticket); }
};

SystemClock& system() {
  static SystemClock clock;
  return clock;
}

Clock*& current() {
  static Clock* in_use = &system();
  return in_use;
}

}  // namespace

Clock& clock() { return *current(); }
Clock& systemClock() { return system(); }

// One sleep: armed on the clock and, with a lifetime, called off when that ends first.
struct Clock::Wait {
  Wait(Clock& on, duration length, Lifetime::View until) : clock(&on), length(length), until(std::move(until)) {}

  Clock* clock;
  duration length;
  Lifetime::View until;
  bool whole = true;
  Ticket ticket = 0;
  std::uint64_t onEnd = 0;

  bool await_ready() const noexcept { return !until.alive(); }
  bool await_suspend(std::coroutine_handle<> waiter) {
    auto armed = clock->arm(length, [this, waiter] {
      until.forget(onEnd);
      waiter.resume();
    });
    if (!armed) return false;
    ticket = *armed;
    onEnd = until.whenEnded([this, waiter] {
      clock->disarm(ticket);
      whole = false;
      waiter.resume();
    });
    return true;
  }
  bool await_resume() const noexcept { return whole && until.alive(); }
};

QCoro::Task<> Clock::sleep(duration length) {
  Wait wait(*this, length, {});
  co_await wait;
}

QCoro::Task<bool> Clock::sleep(duration length, Lifetime::View until) {
  Wait wait(*this, length, std::move(until));
  co_return co_await wait;
}

void Clock::runLater(duration length, std::function<void()> fn, std::string what, Lifetime::View until) {
  spawn(
      [](Clock& clock, duration length, std::function<void()> fn, Lifetime::View until) -> QCoro::Task<> {
        auto pause = clock.sleep(length, std::move(until));
        if (co_await std::move(pause)) fn();
      }(*this, length, std::move(fn), std::move(until)),
      std::move(what));
}

TestClock::TestClock() : now_(std::chrono::steady_clock::now()), previous_(std::exchange(current(), this)) {}

TestClock::~TestClock() {
  current() = previous_;
  // The test is over: what still waits resumes now, in order, as if its time had come, so that
  // the work it belongs to ends (or waits on the clock beneath) instead of staying half-way.
  auto pending = std::exchange(waits_, {});
  dueOf_.clear();
  for (auto& [at, due] : pending) due();
}

std::optional<Clock::Ticket> TestClock::arm(duration length, std::function<void()> due) {
  const time_point at = now_ + length;
  if (at <= now_) return std::nullopt;
  const Ticket ticket = order_++;
  waits_.emplace(std::pair(at, ticket), std::move(due));
  dueOf_.emplace(ticket, at);
  return ticket;
}

void TestClock::disarm(Ticket ticket) {
  if (auto found = dueOf_.find(ticket); found != dueOf_.end()) {
    waits_.erase(std::pair(found->second, ticket));
    dueOf_.erase(found);
  }
}

void TestClock::advance(duration length) {
  const time_point until = now_ + length;
  while (!waits_.empty() && waits_.begin()->first.first <= until) {
    auto next = waits_.extract(waits_.begin());
    dueOf_.erase(next.key().second);
    now_ = next.key().first;
    next.mapped()();
  }
  now_ = until;
}

}  // namespace core
