#pragma once
// A record behind its own blocking mutex. Held briefly, never across a co_await.
#include <mutex>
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

}  // namespace core
