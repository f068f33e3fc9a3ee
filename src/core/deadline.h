#pragma once
// Waiting for a task with a limit: on core::clock() (withDeadline), so that tests move the
// time-out on by hand, or on the steady clock whatever clock is installed (withTimeout), for the
// test fakes and rigs that must not wait on a clock the test holds still.
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/async.h"
#include "core/clock.h"
#include "core/lifetime.h"

namespace core {

// Sends `value` to `to` once `limit` has passed on core::clock(), unless `until` ends first or the
// receiver's sender is gone by then. A wait with a limit passes its own lifetime and ends it when
// it is over, so the limit never outlives what it limits.
template <class T>
void sendAfter(Clock::duration limit, Lifetime::View until, std::weak_ptr<typename OneShot<T>::Sender> to, T value,
               std::string what, Clock& on = clock()) {
  spawn(
      [](Clock& on, Clock::duration limit, Lifetime::View until, std::weak_ptr<typename OneShot<T>::Sender> to,
         T value) -> QCoro::Task<> {
        auto pause = on.sleep(limit, std::move(until));
        if (!co_await std::move(pause)) co_return;
        if (auto sender = to.lock()) sender->send(std::move(value));
      }(on, limit, std::move(until), std::move(to), std::move(value)),
      std::move(what));
}

namespace detail {
template <class T>
QCoro::Task<std::optional<T>> limited(QCoro::Task<T> task, Clock::duration limit, Clock& on) {
  using Sender = typename OneShot<std::optional<T>>::Sender;
  auto [tx, rx] = OneShot<std::optional<T>>::make();
  Lifetime waiting;
  spawn(
      [](QCoro::Task<T> inner, std::shared_ptr<Sender> tx) -> QCoro::Task<> {
        tx->send(std::optional<T>(co_await std::move(inner)));
      }(std::move(task), tx),
      "task with a limit");
  sendAfter<std::optional<T>>(limit, waiting.view(), tx, std::nullopt, "time limit", on);
  tx.reset();
  auto got = co_await rx;
  waiting.end();
  if (!got) co_return std::nullopt;
  co_return std::move(*got);
}

inline QCoro::Task<bool> finished(QCoro::Task<> task) {
  co_await std::move(task);
  co_return true;
}
}  // namespace detail

// Awaits `task` for at most `limit` on core::clock(), whichever is first. QCoro tasks cannot be
// cancelled: on time-out the caller gets nullopt at once and the inner task's late result is
// dropped when it finishes. An answer in time calls the time-out off.
template <class T>
QCoro::Task<std::optional<T>> withDeadline(QCoro::Task<T> task, Clock::duration limit) {
  return detail::limited(std::move(task), limit, clock());
}

// The same on the steady clock.
template <class T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, Clock::duration limit) {
  return detail::limited(std::move(task), limit, systemClock());
}

// The same for a task without a value: true when it finished in time.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, Clock::duration limit) {
  auto timed = detail::limited(detail::finished(std::move(task)), limit, systemClock());
  auto got = co_await std::move(timed);
  co_return got.has_value();
}

}  // namespace core
