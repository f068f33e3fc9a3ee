#pragma once
// Waiting for a task with a limit that any other task sets: a sleep on core::clock() gives a
// time-out that tests move on by hand.
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/async.h"

namespace core {

// Awaits `task` until `deadline` completes, whichever is first. QCoro tasks cannot be cancelled:
// on time-out the caller gets nullopt at once and the inner task's late result is dropped when it
// finishes.
template <class T>
QCoro::Task<std::optional<T>> withDeadline(QCoro::Task<T> task, QCoro::Task<> deadline) {
  using Sender = typename OneShot<std::optional<T>>::Sender;
  auto [tx, rx] = OneShot<std::optional<T>>::make();
  spawn(
      [](QCoro::Task<T> inner, std::shared_ptr<Sender> tx) -> QCoro::Task<> {
        tx->send(std::optional<T>(co_await std::move(inner)));
      }(std::move(task), tx),
      "task with a deadline");
  spawn(
      [](QCoro::Task<> deadline, std::weak_ptr<Sender> weak) -> QCoro::Task<> {
        co_await std::move(deadline);
        if (auto tx = weak.lock()) tx->send(std::nullopt);
      }(std::move(deadline), tx),
      "deadline");
  tx.reset();
  auto got = co_await rx;
  if (!got) co_return std::nullopt;
  co_return std::move(*got);
}

}  // namespace core
