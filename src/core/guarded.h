#pragma once
// A record behind its own blocking mutex. Held briefly, never across a co_await.
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace core {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    Locked(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    T* operator->() { return value_; }
    T& operator*() { return *value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Locked lock() { return Locked(mutex_, value_); }
  // A copy of the record, taken under the lock.
  T snapshot() {
    std::lock_guard lk(mutex_);
    return value_;
  }
  template <class Fn>
  auto with(Fn&& fn) {
    std::lock_guard lk(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

// A guarded record made by its loader when first touched, on whichever thread that is, exactly
// once: callers that race for the first touch wait for that one load.
template <class T>
class LazyGuarded {
 public:
  explicit LazyGuarded(std::function<T()> load) : load_(std::move(load)) {}

  Guarded<T>& get() {
    std::call_once(once_, [this] { record_.emplace(load_()); });
    return *record_;
  }
  typename Guarded<T>::Locked lock() { return get().lock(); }
  T snapshot() { return get().snapshot(); }
  template <class Fn>
  auto with(Fn&& fn) {
    return get().with(std::forward<Fn>(fn));
  }

 private:
  std::function<T()> load_;
  std::once_flag once_;
  std::optional<Guarded<T>> record_;
};

}  // namespace core
