#pragma once
// One awaitable reader over a socket: what the socket's signals deliver (its opening, messages,
// errors, its end) queued in arrival order and taken by one coroutine, item by item. The waiting
// coroutine resumes through the event loop, never inside the socket's own signal, so it may close
// or drop the socket. A time limit is the owner's: it wakes the wait with interrupt(). Once a sink
// is attached, every item goes straight to it instead, in order. Main thread only.
#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "core/async.h"

namespace core {

template <class Item>
class SocketReader {
 public:
  SocketReader() = default;
  SocketReader(const SocketReader&) = delete;
  SocketReader& operator=(const SocketReader&) = delete;

  // From the socket's signals. `last` marks the end of the stream: what comes after it is dropped.
  // False when the item was dropped.
  bool push(Item item, bool last = false) {
    if (ended_) return false;
    ended_ = last;
    if (sink_) {
      sink_(item);
      return true;
    }
    queue_.push_back(std::move(item));
    wake();
    return true;
  }

  struct Next {
    SocketReader* reader;
    bool await_ready() const { return !reader->queue_.empty(); }
    void await_suspend(std::coroutine_handle<> h) { reader->waiter_ = h; }
    std::optional<Item> await_resume() { return reader->take(); }
  };
  // The next item; nullopt when interrupt() ended the wait before one came.
  Next next() { return Next{this}; }

  // An item that is here already, without waiting.
  std::optional<Item> take() {
    if (queue_.empty()) return std::nullopt;
    auto item = std::move(queue_.front());
    queue_.pop_front();
    return item;
  }

  // The item next in line, left in its place; null when none is here.
  const Item* peek() const { return queue_.empty() ? nullptr : &queue_.front(); }
  bool empty() const { return queue_.empty(); }

  // Ends the wait under way, if any, with nothing.
  void interrupt() { wake(); }

  // Whether the last item was pushed.
  bool ended() const { return ended_; }

  // Hands everything queued so far, then everything that comes, to `sink`.
  void attach(std::function<void(Item&)> sink) {
    sink_ = std::move(sink);
    while (!queue_.empty()) {
      auto item = std::move(queue_.front());
      queue_.pop_front();
      sink_(item);
    }
  }

 private:
  void wake() {
    if (auto h = std::exchange(waiter_, nullptr)) core::post([h] { h.resume(); });
  }

  std::deque<Item> queue_;
  std::coroutine_handle<> waiter_;
  std::function<void(Item&)> sink_;
  bool ended_ = false;
};

}  // namespace core
