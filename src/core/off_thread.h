#pragma once
// The one way to run blocking work (files, the credential store, child processes) off the event
// loop: `auto task = core::offThread(fn); auto value = co_await std::move(task);` (why the task is
// named first: async.h).
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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
// The worker's side when ThreadSanitizer watches. Qt's thread pool and futures synchronise unseen,
// and QtConcurrent copies the function into a task object after any mark the caller could set, so
// the job is made whole and marked here, at the address the worker knows without reading anything
// first (its own), and the result comes back through a channel the checker sees.
template <class Fn>
QCoro::Task<std::invoke_result_t<Fn&>> offThreadMarked(Fn fn) {
  using R = std::invoke_result_t<Fn&>;
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr failure;
  };
  struct Work {
    Fn fn;
    std::shared_ptr<typename OneShot<Outcome>::Sender> done;
  };
  // Copyable, as std::function wants, and never kept inside the std::function itself (a shared
  // pointer is not trivially copyable), so its address stays the same when Qt moves the function.
  struct Job {
    std::shared_ptr<Work> work;
    void operator()() const {
      takenOver(this);
      Outcome out;
      try {
        if constexpr (std::is_void_v<R>) {
          work->fn();
          out.value.emplace(true);
        } else {
          out.value.emplace(work->fn());
        }
      } catch (...) {
        out.failure = std::current_exception();
      }
      work->done->send(std::move(out));
    }
  };
  auto [done, outcome] = OneShot<Outcome>::make();
  std::function<void()> job = Job{std::make_shared<Work>(Work{std::move(fn), std::move(done)})};
  handedOver(job.target<Job>());
  QThreadPool::globalInstance()->start(std::move(job));
  auto out = co_await std::move(outcome);
  if (!out) throw std::runtime_error("The worker pool dropped the job before it ran");
  if (out->failure) std::rethrow_exception(out->failure);
  if constexpr (!std::is_void_v<R>) co_return std::move(*out->value);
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
