#pragma once
// The runtime's own worker threads: every split of the encoder's and decoder's work, matrix
// products included, runs on them. Several sessions may split work over one pool at the same
// time. Idle workers look for work a few microseconds, then sleep.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

namespace speech {

// What a split runs on each piece: a reference to the caller's callable, which outlives the split,
// so that handing work over allocates nothing.
class RangeFunction {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, RangeFunction>)
      RangeFunction(F&& f)  // NOLINT(google-explicit-constructor): takes a lambda where one is written
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* object, std::size_t begin, std::size_t end) {
          (*static_cast<std::remove_reference_t<F>*>(object))(begin, end);
        }) {}

  void operator()(std::size_t begin, std::size_t end) const { call_(object_, begin, end); }

 private:
  void* object_;
  void (*call_)(void*, std::size_t, std::size_t);
};

class ThreadPool {
 public:
  // One stage of a sequence of splits: fn(begin, end) over [0, count) in contiguous chunks of at
  // least `grain` items (a few per thread at most). fn must outlive the run: a named callable, not
  // a temporary.
  struct Phase {
    std::size_t count, grain;
    RangeFunction fn;
  };

  // `threads` counts the caller: a pool of n starts n - 1 workers.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs fn(begin, end) over [0, count) in chunks, the calling thread taking the first and then
  // helping; returns when every chunk is done.
  void parallelFor(std::size_t count, std::size_t grain, RangeFunction fn);

  // Runs the phases one after another, each split as parallelFor splits it, no chunk of a phase
  // starting before every chunk of the one before has finished. The workers are handed the lot
  // once: a thread that finishes a chunk goes on to the next chunk in order, waiting only for the
  // phases before it, so that a decoder step's many short splits cost one wake-up.
  void parallelPhases(std::span<const Phase> phases);

 private:
  struct Job;
  std::size_t chunks(const Phase& phase) const;
  void runChunks(Job& job);
  void leave(Job& job);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;        // workers: a job is queued, or the pool stops
  std::condition_variable left_;        // callers: a worker let go of a job
  std::deque<Job*> queue_;              // jobs with chunks not yet claimed, or not yet seen to have none
  std::atomic<std::size_t> queued_{0};  // the queue's length, for workers that look without the lock
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace speech
