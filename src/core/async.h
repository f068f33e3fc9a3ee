#pragma once
// Coroutine helpers for the main-thread event loop: an async mutex, channels, time-outs, sleeps,
// hopping onto the main thread from any thread, and detached tasks that never take the process down.
//
// Every await in the program names what it awaits first and awaits that local:
//   auto sending = send(request);
//   auto reply = co_await std::move(sending);
// never `co_await send(request)`. g++ 12 mishandles temporaries inside a co_await expression (a
// lambda or other temporary argument, the awaitable itself) and may destroy them twice across
// the suspension. A declared local ends that: the call's temporaries die at the end of its own
// statement, before anything suspends, and the awaitable lives in the frame until it is awaited.
// Such a call therefore must not hand a temporary to a reference parameter that it reads after
// its first suspension; coroutines take such arguments by value. cmake/check_co_await.py holds
// every file but this kit's own to the rule.
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace core {

// Runs fn on the main thread's event loop, after whatever is running there now. Safe from any
// thread; dropped when there is no application object.
void post(std::function<void()> fn);

// Runs fn on the main thread and waits for it. On the main thread itself fn runs at once.
// Returns false when fn did not finish within the timeout (it may still run later).
bool postAndWait(std::function<void()> fn, std::chrono::milliseconds timeout);

bool onMainThread();

// An object whose thread runs the calls posted to it with postTo: make it, move it to the thread
// that is to run them, and keep it as long as calls may come.
class CallTarget : public QObject {
 public:
  bool event(QEvent* event) override;
};

// Runs fn on target's thread, after whatever is running there now. Safe from any thread.
void postTo(CallTarget& target, std::function<void()> fn);

// Sleeps on the event loop.
QCoro::Task<> sleep(std::chrono::milliseconds duration);

// Runs a task to the end without anyone awaiting it; an escaping exception is logged with `what`.
void spawn(QCoro::Task<> task, std::string what);

// A FIFO async mutex for coroutines on the main thread. Waiters get the lock in the order they
// asked; try_lock never waits and may be called from any thread or callback.
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    Guard(Guard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        mutex_ = std::exchange(o.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }
    // Lets go without unlocking: the mutex went with its record while this was held (detached
    // work that finds its record gone after a co_await), so there is nothing left to unlock.
    void abandon() { mutex_ = nullptr; }
    explicit operator bool() const { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  struct LockAwaiter {
    AsyncMutex* mutex;
    bool await_ready() { return mutex->tryAcquire(); }
    bool await_suspend(std::coroutine_handle<> h) { return mutex->enqueue(h); }
    Guard await_resume() { return Guard(mutex); }
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // co_await mutex.lock() gives a Guard that unlocks when it goes out of scope.
  LockAwaiter lock() { return LockAwaiter{this}; }
  // Returns an engaged Guard when the lock was free.
  Guard try_lock() { return tryAcquire() ? Guard(this) : Guard(); }
  bool locked() const;

 private:
  friend struct LockAwaiter;
  bool tryAcquire();
  // Returns false (and holds the lock) when it became free meanwhile.
  bool enqueue(std::coroutine_handle<> h);
  void unlock();

  mutable std::mutex state_;
  bool locked_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
};

// A value behind an AsyncMutex: `auto slot = co_await guarded.lock(); slot->...`.
template <class T>
class AsyncGuarded {
 public:
  class Locked {
   public:
    Locked(AsyncMutex::Guard g, T* v) : guard_(std::move(g)), value_(v) {}
    T* operator->() { return value_; }
    T& operator*() { return *value_; }
    explicit operator bool() const { return static_cast<bool>(guard_); }
    // See AsyncMutex::Guard::abandon.
    void abandon() { guard_.abandon(); }

   private:
    AsyncMutex::Guard guard_;
    T* value_;
  };

  AsyncGuarded() = default;
  explicit AsyncGuarded(T value) : value_(std::move(value)) {}

  QCoro::Task<Locked> lock() {
    auto g = co_await mutex_.lock();
    co_return Locked(std::move(g), &value_);
  }
  // An engaged Locked only when the mutex was free.
  Locked try_lock() { return Locked(mutex_.try_lock(), &value_); }

 private:
  AsyncMutex mutex_;
  T value_{};
};

namespace detail {
// Shared state of a channel: a queue of values and the coroutine waiting for the next one.
template <class T>
struct ChannelState {
  std::mutex m;
  std::deque<T> values;
  bool closed = false;
  std::size_t lagged = 0;  // values dropped from the front since the receiver last asked
  std::coroutine_handle<> waiter;

  // Called with m held; resumes the waiter on the main thread.
  void wakeLocked() {
    if (auto h = std::exchange(waiter, nullptr)) post([h] { h.resume(); });
  }
};

template <class T>
struct ChannelAwaiter {
  std::shared_ptr<ChannelState<T>> state;
  bool await_ready() {
    std::lock_guard lk(state->m);
    return !state->values.empty() || state->closed;
  }
  bool await_suspend(std::coroutine_handle<> h) {
    std::lock_guard lk(state->m);
    if (!state->values.empty() || state->closed) return false;
    state->waiter = h;
    return true;
  }
  std::optional<T> await_resume() {
    std::lock_guard lk(state->m);
    if (state->values.empty()) return std::nullopt;
    T v = std::move(state->values.front());
    state->values.pop_front();
    return v;
  }
};
}  // namespace detail

// A one-shot channel: one value, sent from any thread, awaited on the main thread. A receiver
// whose sender was dropped without sending gets nullopt.
template <class T>
class OneShot {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    Sender(const Sender&) = delete;
    ~Sender() { close(); }
    // Returns false when a value was already sent.
    bool send(T value) {
      if (!state_) return false;
      std::lock_guard lk(state_->m);
      if (state_->closed) return false;
      state_->values.push_back(std::move(value));
      state_->closed = true;
      state_->wakeLocked();
      return true;
    }
    // Main thread only: the same, but the waiting receiver resumes inside this call rather than
    // from the event loop, for a sender whose waiter may run on at once (an answer routed to the
    // call that waits for it).
    bool sendInline(T value) {
      if (!state_) return false;
      std::coroutine_handle<> waiter;
      {
        std::lock_guard lk(state_->m);
        if (state_->closed) return false;
        state_->values.push_back(std::move(value));
        state_->closed = true;
        waiter = std::exchange(state_->waiter, nullptr);
      }
      if (waiter) waiter.resume();
      return true;
    }
    bool sent() const {
      if (!state_) return true;
      std::lock_guard lk(state_->m);
      return state_->closed;
    }

   private:
    void close() {
      if (!state_) return;
      std::lock_guard lk(state_->m);
      state_->closed = true;
      state_->wakeLocked();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    detail::ChannelAwaiter<T> operator co_await() { return {state_}; }

   private:
    std::shared_ptr<detail::ChannelState<T>> state_;
  };

  static std::pair<std::shared_ptr<Sender>, Receiver> make() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {std::make_shared<Sender>(s), Receiver(s)};
  }
};

// A broadcast channel: every subscriber receives every value sent after it subscribed. With a
// capacity, a subscriber that falls that many values behind loses the oldest ones and is told how
// many, so a slow receiver never holds up the sender nor grows without bound.
template <class T>
class Broadcast {
 public:
  explicit Broadcast(std::size_t capacity = 0) : capacity_(capacity) {}
  // A channel that goes closes its subscriptions: no value can come any more, so their waits end.
  ~Broadcast() { close(); }
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  class Subscription {
   public:
    explicit Subscription(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    // Next value, or nullopt once the channel is closed and drained.
    detail::ChannelAwaiter<T> next() { return {state_}; }
    // How many values this subscriber lost since it last asked.
    std::size_t takeLagged() {
      std::lock_guard lk(state_->m);
      return std::exchange(state_->lagged, 0);
    }

   private:
    std::shared_ptr<detail::ChannelState<T>> state_;
  };

  Subscription subscribe() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    std::lock_guard lk(m_);
    std::erase_if(subs_, [](auto& w) { return w.expired(); });
    subs_.push_back(s);
    return Subscription(s);
  }
  // Returns how many live subscribers got the value.
  size_t send(const T& value) {
    std::lock_guard lk(m_);
    size_t n = 0;
    for (auto& w : subs_) {
      if (auto s = w.lock()) {
        std::lock_guard sl(s->m);
        if (s->closed) continue;
        if (capacity_ > 0 && s->values.size() >= capacity_) {
          s->values.pop_front();
          ++s->lagged;
        }
        s->values.push_back(value);
        s->wakeLocked();
        ++n;
      }
    }
    return n;
  }
  void close() {
    std::lock_guard lk(m_);
    for (auto& w : subs_)
      if (auto s = w.lock()) {
        std::lock_guard sl(s->m);
        s->closed = true;
        s->wakeLocked();
      }
  }
  // Whether a subscription is still there: its holder has not yet let it go.
  bool subscribed() const {
    std::lock_guard lk(m_);
    return std::any_of(subs_.begin(), subs_.end(), [](const auto& w) { return !w.expired(); });
  }

 private:
  std::size_t capacity_;
  mutable std::mutex m_;
  std::vector<std::weak_ptr<detail::ChannelState<T>>> subs_;
};

struct TimedOut {};

}  // namespace core
