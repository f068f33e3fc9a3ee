#include "speech/thread_pool.h"

#include <algorithm>
#include <atomic>

namespace speech {
namespace {

constexpr std::size_t kChunksPerThread = 4;

// How long a worker that ran out of chunks, or a caller whose chunks others still run, keeps
// looking before it sleeps: about a tenth of a millisecond, longer than the gap between the splits
// of a decoder step, shorter than a wake-up from sleep takes on a busy machine.
constexpr int kSpins = 2000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until `ready` holds or the spins run out; says whether it held.
template <class Ready>
bool spinUntil(Ready ready) {
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return true;
    pause();
  }
  return ready();
}

}  // namespace

struct ThreadPool::Job {
  const RangeFunction* fn;
  std::atomic<std::size_t> remaining;  // chunks not yet finished, counted down under `mutex`
  std::mutex mutex;
  std::condition_variable done;
};

ThreadPool::ThreadPool(int threads) {
  for (int i = 1; i < std::max(threads, 1); ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::run(const Chunk& chunk) {
  (*chunk.job->fn)(chunk.begin, chunk.end);
  // Under the job's lock: the caller, once it has seen the count reach zero, takes that lock
  // before the job goes, so the job outlives this notification.
  std::lock_guard lock(chunk.job->mutex);
  if (chunk.job->remaining.fetch_sub(1) == 1) chunk.job->done.notify_all();
}

void ThreadPool::work() {
  for (;;) {
    Chunk chunk;
    spinUntil([this] { return queued_.load(std::memory_order_relaxed) > 0; });
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      chunk = queue_.front();
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_relaxed);
    }
    run(chunk);
  }
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain, RangeFunction fn) {
  if (count == 0) return;
  // A few chunks per thread, taken as threads come free: a thread the machine holds back (other
  // programs run beside this one) leaves its share to the others instead of holding up the end.
  const std::size_t chunks =
      threads() == 1 ? 1
                     : std::min<std::size_t>(static_cast<std::size_t>(threads()) * kChunksPerThread,
                                             std::max<std::size_t>(1, count / std::max<std::size_t>(grain, 1)));
  if (chunks == 1) {
    fn(0, count);
    return;
  }
  Job job{&fn, chunks, {}, {}};
  const auto bound = [&](std::size_t i) { return count * i / chunks; };
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < chunks; ++i) queue_.push_back({&job, bound(i), bound(i + 1)});
    queued_.store(queue_.size(), std::memory_order_relaxed);
  }
  if (chunks - 1 < workers_.size()) {
    for (std::size_t i = 1; i < chunks; ++i) wake_.notify_one();
  } else {
    wake_.notify_all();
  }
  run({&job, 0, bound(1)});
  // Help with whatever is queued (this job's chunks or another caller's) rather than sleep.
  for (;;) {
    if (job.remaining.load() == 0) break;
    Chunk chunk;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      chunk = queue_.front();
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_relaxed);
    }
    run(chunk);
  }
  spinUntil([&] { return job.remaining.load() == 0; });
  std::unique_lock lock(job.mutex);
  job.done.wait(lock, [&] { return job.remaining.load() == 0; });
}

}  // namespace speech
