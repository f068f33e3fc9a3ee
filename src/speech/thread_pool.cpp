#include "speech/thread_pool.h"

#include <algorithm>
#include <atomic>

namespace speech {
namespace {

constexpr std::size_t kChunksPerThread = 4;

// How long a worker that ran out of chunks, or a thread waiting for a phase or a caller for its
// last chunks, keeps looking before it sleeps: about a tenth of a millisecond, longer than the gap
// between the splits of a decoder step, shorter than a wake-up from sleep takes on a busy machine.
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

// Until `count` reaches `target`: spinning a while, then asleep until it moves.
void waitFor(const std::atomic<std::uint32_t>& count, std::uint32_t target) {
  if (spinUntil([&] { return count.load(std::memory_order_acquire) >= target; })) return;
  for (std::uint32_t seen; (seen = count.load(std::memory_order_acquire)) < target;)
    count.wait(seen, std::memory_order_acquire);
}

}  // namespace

// The chunks of every phase are numbered in phase order and claimed in that order, a chunk of
// phase p only once `done` counts every chunk before phase p, and run at once by the thread that
// claimed it.
struct ThreadPool::Job {
  std::span<const Phase> phases;
  std::uint32_t total = 0;             // chunks of every phase
  std::atomic<std::uint32_t> next{0};  // the next chunk to claim
  std::atomic<std::uint32_t> done{0};  // chunks finished
  int users = 0;                       // workers holding the job, under the pool's mutex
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

std::size_t ThreadPool::chunks(const Phase& phase) const {
  // A few chunks per thread, taken as threads come free: a thread the machine holds back (other
  // programs run beside this one) leaves its share to the others instead of holding up the end.
  if (threads() == 1 || phase.count == 0) return phase.count == 0 ? 0 : 1;
  return std::min<std::size_t>(static_cast<std::size_t>(threads()) * kChunksPerThread,
                               std::max<std::size_t>(1, phase.count / std::max<std::size_t>(phase.grain, 1)));
}

void ThreadPool::runChunks(Job& job) {
  // The phase of the next chunk to claim: chunks are claimed in increasing order.
  std::size_t phase = 0;
  std::uint32_t first = 0;  // the number of the phase's first chunk
  std::size_t count = chunks(job.phases[0]);
  for (;;) {
    std::uint32_t chunk = job.next.load(std::memory_order_relaxed);
    if (chunk >= job.total) return;
    while (chunk >= first + count) {
      first += static_cast<std::uint32_t>(count);
      count = chunks(job.phases[++phase]);
    }
    // Only a chunk that can start is claimed: a thread the machine holds back while it waits
    // holds up no chunk.
    if (job.done.load(std::memory_order_acquire) < first) {
      waitFor(job.done, first);
      continue;
    }
    if (!job.next.compare_exchange_weak(chunk, chunk + 1, std::memory_order_relaxed)) continue;
    const Phase& p = job.phases[phase];
    const std::size_t i = chunk - first;
    p.fn(p.count * i / count, p.count * (i + 1) / count);
    job.done.fetch_add(1, std::memory_order_release);
    job.done.notify_all();
  }
}

// Under the pool's mutex: a job every chunk of which is claimed goes from the queue.
void ThreadPool::leave(Job& job) {
  if (job.next.load(std::memory_order_relaxed) < job.total) return;
  const auto at = std::find(queue_.begin(), queue_.end(), &job);
  if (at != queue_.end()) queue_.erase(at);
  queued_.store(queue_.size(), std::memory_order_relaxed);
}

void ThreadPool::work() {
  for (;;) {
    Job* job = nullptr;
    spinUntil([this] { return queued_.load(std::memory_order_relaxed) > 0; });
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = queue_.front();
      ++job->users;
    }
    runChunks(*job);
    std::lock_guard lock(mutex_);
    leave(*job);
    if (--job->users == 0) left_.notify_all();
  }
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain, RangeFunction fn) {
  const Phase phase{count, grain, fn};
  parallelPhases(std::span(&phase, 1));
}

void ThreadPool::parallelPhases(std::span<const Phase> phases) {
  std::size_t total = 0, widest = 0;
  for (const Phase& p : phases) {
    const std::size_t n = chunks(p);
    total += n;
    widest = std::max(widest, n);
  }
  if (widest <= 1) {
    for (const Phase& p : phases)
      if (p.count) p.fn(0, p.count);
    return;
  }
  Job job;
  job.phases = phases;
  job.total = static_cast<std::uint32_t>(total);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&job);
    queued_.store(queue_.size(), std::memory_order_relaxed);
  }
  if (widest - 1 < workers_.size()) {
    for (std::size_t i = 1; i < widest; ++i) wake_.notify_one();
  } else {
    wake_.notify_all();
  }
  runChunks(job);
  waitFor(job.done, job.total);
  // The job lives on this stack: no worker may still hold it.
  std::unique_lock lock(mutex_);
  leave(job);
  left_.wait(lock, [&] { return job.users == 0; });
}

}  // namespace speech
