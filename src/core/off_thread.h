#pragma once
// The one way to run blocking work (files, the credential store, child processes) off the event
// loop: `auto task = core::offThread(fn); auto value = co_await std::move(task);`. Name the task
// before awaiting it: g++ 12 frees a lambda temporary inside a co_await expression twice.
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrent>

#include <type_traits>
#include <utility>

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

}  // namespace core
