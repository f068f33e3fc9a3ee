#pragma once
// How detached work (a spawned task, a loop, a timer, a posted function) reaches a record that may
// go before it ends. The record owns a `Lifetime` and ends it, in its destructor or earlier; the
// work holds a `Kept` of the record (its address and a view of that lifetime) and looks at it again
// after every suspension point, before it touches the record. Work that shares the record's
// ownership instead (a `shared_ptr`) needs neither.
//
// A view is a shared flag: cheap to copy, and read from whichever thread resumes the work. The
// look and the touch that follows it are one step only on the thread that ends the lifetime (the
// main thread for every record kept this way); work on another thread hops there first. The
// record's own calls (`end`, `renew`, `view`) are made on that thread too.
//
// A sleep on the clock given a view ends early when the lifetime does (core/clock.h), so work
// waiting between rounds goes with its record instead of waking later to find it gone, and a
// time-out whose wait is over is called off rather than left to run out.
#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace core {

class Lifetime {
  struct State {
    std::atomic<bool> alive{true};
    // What runs once the lifetime ends (the clock's sleeps that end with it). Main thread only.
    std::map<std::uint64_t, std::function<void()>> onEnd;
    std::uint64_t next = 0;
  };

 public:
  class View {
   public:
    // A view of no record: it never ends.
    View() = default;
    // Whether the record is still there.
    bool alive() const noexcept { return !state_ || state_->alive.load(std::memory_order_acquire); }
    explicit operator bool() const noexcept { return alive(); }

    // Main thread: `fn` runs once the lifetime ends, inside `end`, unless `forget(key)` came first.
    // Never for a view of no record, and not at all when the lifetime has ended already (look first).
    std::uint64_t whenEnded(std::function<void()> fn) const {
      if (!state_) return 0;
      const auto key = ++state_->next;
      state_->onEnd.emplace(key, std::move(fn));
      return key;
    }
    void forget(std::uint64_t key) const {
      if (state_) state_->onEnd.erase(key);
    }

   private:
    friend class Lifetime;
    explicit View(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  Lifetime() = default;
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // Every view taken so far sees the record gone from now on, and the work waiting on it (a sleep
  // on the clock) resumes inside this call. Ending twice is harmless.
  void end() noexcept {
    if (!state_->alive.exchange(false, std::memory_order_acq_rel)) return;
    for (auto waiting = std::exchange(state_->onEnd, {}); auto& [key, fn] : waiting) fn();
  }
  // Ends this lifetime and starts a new one: views taken before see it ended, views taken after
  // see the new one. For a record whose detached work is replaced (a loop started again).
  void renew() {
    end();
    state_ = std::make_shared<State>();
  }
  bool ended() const noexcept { return !state_->alive.load(std::memory_order_acquire); }
  View view() const { return View(state_); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A record as detached work holds it: null once the record's lifetime has ended. Look again after
// every co_await: `if (!kept) co_return;`.
template <class Record>
class Kept {
 public:
  Kept(Record& record, const Lifetime& lifetime) : record_(&record), view_(lifetime.view()) {}

  bool alive() const noexcept { return view_.alive(); }
  explicit operator bool() const noexcept { return alive(); }
  // The record, or null once it is gone.
  Record* get() const noexcept { return alive() ? record_ : nullptr; }
  // Only right after a look that found the record there.
  Record& operator*() const noexcept {
    assert(alive());
    return *record_;
  }
  Record* operator->() const noexcept {
    assert(alive());
    return record_;
  }
  const Lifetime::View& view() const noexcept { return view_; }

 private:
  Record* record_;
  Lifetime::View view_;
};

// The record's own lifetime, by the house name: a record kept this way has a `lifetime` member.
template <class Record>
Kept<Record> keep(Record& record) {
  return Kept<Record>(record, record.lifetime);
}

}  // namespace core
