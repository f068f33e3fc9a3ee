#pragma once
// Waiting for a task with a limit on core::clock(), so that tests move the time-out on by hand.
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/async.h"
#include "core/clock.h"
#include "core/lifetime.h"

namespace core {

// Awaits `task` for at most `limit`, whichever is first. QCoro tasks cannot be cancelled: on
// time-out the caller gets nullopt at once and the inner task's late result is dropped when it
// finishes. An answer in time calls the time-out off.
template <class T>
QCoro::Task<std::optional<T>> withDeadline(QCoro::Task<T> task, Clock::duration limit) {
  using Sender = typename OneShot<std::optional<T>>::Sender;
  auto [tx, rx] = OneShot<std::optional<T>>::make();
  Lifetime waiting;
  spawn(
      [](QCoro::Task<T> inner, std::shared_ptr<Sender> tx) -> QCoro::Task<> {
        tx->send(std::optional<T>(co_await std::move(inner)));
      }(std::move(task), tx),
      "task with a deadline");
  spawn(
      [](Clock::duration limit, Lifetime::View waiting, std::weak_ptr<Sender> weak) -> QCoro::Task<> {
        auto pause = clock().sleep(limit, std::move(waiting));
        if (!co_await std::move(pause)) co_return;
        if (auto tx = weak.lock()) tx->send(std::nullopt);
      }(limit, waiting.view(), tx),
      "deadline");
  tx.reset();
  auto got = co_await rx;
  waiting.end();
  if (!got) co_return std::nullopt;
  co_return std::move(*got);
}

}  // namespace core
