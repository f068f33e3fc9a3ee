#pragma once
// The one way to run blocking work (files, the credential store, child processes) off the event
// loop: `auto task = core::offThread(fn); auto value = co_await std::move(task);` (why the task is
// named first: async.h).
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrent>

#include <type_traits>
#include <utility>

#include "core/async.h"

namespace core {

namespace detail {
template <class T>
QCoro::Task<T> awaitFuture(QFuture<T> future) {
  co_return co_await future;
}
}  // namespace detail

// Runs fn on a worker thread; the task completes on the event loop with fn's result.
template <class Fn>
QCoro::Task<std::invoke_result_t<std::decay_t<Fn>&>> offThread(Fn&& fn) {
  return detail::awaitFuture(QtConcurrent::run(std::forward<Fn>(fn)));
}

// The same, after every earlier call that passed the same `turns` has finished: writes of one file
// land in the order they were asked for. Call from the event loop. `fn` stays in this frame while
// the worker runs it, and goes only after the turn is given back: what it holds (often the record
// that owns `turns`) outlives the turn.
template <class Fn>
QCoro::Task<std::invoke_result_t<Fn&>> offThreadInTurn(AsyncMutex& turns, Fn fn) {
  auto turn = co_await turns.lock();
  auto task = offThread([&fn] { return fn(); });
  co_return co_await std::move(task);
}

}  // namespace core
