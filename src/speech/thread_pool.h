#pragma once
// The runtime's own worker threads for the element-wise work between matrix products (norms,
// softmax, GELU). Several sessions may split work over one pool at the same time.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace speech {

class ThreadPool {
 public:
  // `threads` counts the caller: a pool of n starts n - 1 workers.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs fn(begin, end) over [0, count) in contiguous chunks of at least `grain` items, the
  // calling thread taking the first; returns when every chunk is done.
  void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& fn);

 private:
  struct Job;
  struct Chunk {
    Job* job;
    std::size_t begin, end;
  };
  void work();
  static void run(const Chunk& chunk);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Chunk> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace speech
