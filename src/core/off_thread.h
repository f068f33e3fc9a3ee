#pragma once
// The one way to run blocking work (files, the credential store, child processes) off the event
// loop: `auto task = core::offThread(fn); auto value = co_await std::move(task);` (why the task is
// named first: async.h).
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrent>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/async.h"
#include "core/handoffs.h"

namespace core {

namespace detail {
template <class T>
QCoro::Task<T> awaitFuture(QFuture<T> future) {
  co_return co_await future;
}

#ifdef CORVULINE_TSAN
// What a worker hands back when ThreadSanitizer watches: the result (or the exception) is written
// before the worker marks the hand-off and read after the event loop marks taking it over, so
// the checker sees them ordered although Qt's thread pool and future synchronise unseen.
template <class R>
struct Handback {
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
  std::exception_ptr failure;
};

template <class Fn>
QCoro::Task<std::invoke_result_t<Fn&>> offThreadMarked(Fn fn) {
  using R = std::invoke_result_t<Fn&>;
  auto back = std::make_shared<Handback<R>>();
  handedOver(back.get());
  auto future = QtConcurrent::run([fn = std::move(fn), back]() mutable {
    takenOver(back.get());
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        back->value.emplace(true);
      } else {
        back->value.emplace(fn());
      }
    } catch (...) {
      back->failure = std::current_exception();
    }
    handedOver(back.get());
  });
  co_await future;
  takenOver(back.get());
  if (back->failure) std::rethrow_exception(back->failure);
  if constexpr (!std::is_void_v<R>) co_return std::move(*back->value);
}
#endif
}  // namespace detail

// Runs fn on a worker thread; the task completes on the event loop with fn's result.
template <class Fn>
QCoro::Task<std::invoke_result_t<std::decay_t<Fn>&>> offThread(Fn&& fn) {
#ifdef CORVULINE_TSAN
  return detail::offThreadMarked(std::decay_t<Fn>(std::forward<Fn>(fn)));
#else
  return detail::awaitFuture(QtConcurrent::run(std::forward<Fn>(fn)));
#endif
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
