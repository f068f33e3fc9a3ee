#include "platform/secrets.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/async.h"
#include "core/lifecycle.h"
#include "core/logging.h"

namespace secrets {
namespace {

const std::string service{kService};

}  // namespace

// ---- memory store ----------------------------------------------------------------------------

struct MemoryStore::State {
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::string> entries;
  bool reachable = true;
};

std::shared_ptr<MemoryStore::State> MemoryStore::makeState() { return std::make_shared<State>(); }

Lookup MemoryStore::get(const std::string& svc, const std::string& key) {
  std::lock_guard lk(state_->mutex);
  if (!state_->reachable) return {Status::Unavailable, {}};
  auto it = state_->entries.find({svc, key});
  if (it == state_->entries.end()) return {Status::NotFound, {}};
  return {Status::Ok, it->second};
}

Status MemoryStore::set(const std::string& svc, const std::string& key, const std::string& value) {
  std::lock_guard lk(state_->mutex);
  if (!state_->reachable) return Status::Unavailable;
  state_->entries[{svc, key}] = value;
  return Status::Ok;
}

Status MemoryStore::remove(const std::string& svc, const std::string& key) {
  std::lock_guard lk(state_->mutex);
  if (!state_->reachable) return Status::Unavailable;
  return state_->entries.erase({svc, key}) ? Status::Ok : Status::NotFound;
}

void MemoryStore::setReachable(bool reachable) {
  std::lock_guard lk(state_->mutex);
  state_->reachable = reachable;
}

std::optional<std::string> MemoryStore::peek(const std::string& svc, const std::string& key) const {
  std::lock_guard lk(state_->mutex);
  auto it = state_->entries.find({svc, key});
  if (it == state_->entries.end()) return std::nullopt;
  return it->second;
}

// ---- the program's copy ----------------------------------------------------------------------

namespace {

using Value = std::optional<std::string>;  // nullopt: no value
using Waiter = std::shared_ptr<core::OneShot<Value>::Sender>;

struct Entry {
  std::optional<Value> stored;   // what the store holds, once it is known
  std::optional<Value> pending;  // a change the store has not taken yet (kept when it failed)
  bool reading = false;
  bool writeQueued = false;
  std::vector<Waiter> waiting;      // recalls waiting for the read
  std::vector<Rewrite> whenStored;  // file owners waiting for a write

  Value now() const { return pending ? *pending : stored ? *stored : Value(); }
};

struct Job {
  enum class Kind { Read, Write, Mark } kind;
  std::string key;
  std::shared_ptr<core::OneShot<bool>::Sender> mark = nullptr;
};

// The rewrites under way of one store's run, and who waits for them to end. Owned by the vault
// and by each rewrite it counts, so a rewrite that ends after a new store was installed settles
// the record it was counted in. Its members are touched on the event loop only.
struct Rewrites {
  int running = 0;
  std::vector<std::shared_ptr<core::OneShot<bool>::Sender>> waiting;
};

void startRewrite(const std::shared_ptr<Rewrites>& rewrites, Rewrite rewrite) {
  ++rewrites->running;
  core::spawn(
      [](std::shared_ptr<Rewrites> rewrites, Rewrite rewrite) -> QCoro::Task<> {
        auto pendingRewrite = rewrite();
        co_await std::move(pendingRewrite);
        if (--rewrites->running == 0)
          for (auto& waiter : std::exchange(rewrites->waiting, {})) waiter->send(true);
      }(rewrites, std::move(rewrite)),
      "secret rewrite");
}

// Every store call happens on this thread, one after the other, so a store that hangs holds up
// only the secrets, never the event loop or the worker pool.
class Vault {
 public:
  static Vault& get() {
    static auto* vault = new Vault();  // lives as long as the process; its thread stops at exit
    return *vault;
  }

  std::shared_ptr<Store> store() {
    std::lock_guard lk(mutex_);
    return storeLocked();
  }

  void install(std::shared_ptr<Store> store) {
    std::lock_guard lk(mutex_);
    ++generation_;
    for (auto& [key, entry] : entries_)
      for (auto& waiter : entry.waiting) waiter->send(Value());
    entries_.clear();
    std::erase_if(jobs_, [](const Job& job) { return job.kind != Job::Kind::Mark; });
    store_ = std::move(store);
    warnedNoStore_ = false;
    held_.clear();
    rewrites_ = std::make_shared<Rewrites>();
  }

  // The rewrites of the store installed now.
  std::shared_ptr<Rewrites> rewrites() {
    std::lock_guard lk(mutex_);
    return rewrites_;
  }

  void holdForPreload(const std::vector<std::string>& keys) {
    std::lock_guard lk(mutex_);
    held_.insert(keys.begin(), keys.end());
  }

  void preload(const std::vector<std::string>& keys) {
    std::lock_guard lk(mutex_);
    // The recalls that waited for the preload are read with it.
    std::set<std::string> toRead = std::exchange(held_, {});
    toRead.insert(keys.begin(), keys.end());
    for (const auto& key : toRead) {
      auto& entry = entries_[key];
      if (!entry.stored && !entry.pending) readLocked(key, entry);
    }
  }

  struct Answer {
    std::optional<Value> now;
    std::optional<core::OneShot<Value>::Receiver> later;
  };
  Answer ask(const std::string& key) {
    std::lock_guard lk(mutex_);
    auto& entry = entries_[key];
    if (entry.pending || entry.stored) return {entry.now(), std::nullopt};
    auto [tx, rx] = core::OneShot<Value>::make();
    entry.waiting.push_back(std::move(tx));
    if (!held_.contains(key)) readLocked(key, entry);
    return {std::nullopt, std::move(rx)};
  }

  // Whether the file can do without the value; when not, the value is on its way to the store.
  bool held(const std::string& key, const std::string& value, Rewrite stored) {
    std::lock_guard lk(mutex_);
    auto& entry = entries_[key];
    if (!entry.pending && entry.stored == Value(value)) return true;
    entry.pending = value;
    if (stored) entry.whenStored.push_back(std::move(stored));
    writeLocked(key, entry);
    return false;
  }

  void forget(const std::string& key) {
    std::lock_guard lk(mutex_);
    auto& entry = entries_[key];
    if (!entry.pending && entry.stored == Value()) return;
    entry.pending = Value();
    writeLocked(key, entry);
  }

  std::uint64_t currentGeneration() {
    std::lock_guard lk(mutex_);
    return generation_;
  }

  core::OneShot<bool>::Receiver mark() {
    auto [tx, rx] = core::OneShot<bool>::make();
    std::lock_guard lk(mutex_);
    queueLocked({Job::Kind::Mark, {}, std::move(tx)});
    return rx;
  }

 private:
  Vault() = default;

  std::shared_ptr<Store> storeLocked() {
    if (!store_) store_ = keychainStore();
    return store_;
  }

  void readLocked(const std::string& key, Entry& entry) {
    if (entry.reading) return;
    entry.reading = true;
    queueLocked({Job::Kind::Read, key});
  }

  void writeLocked(const std::string& key, Entry& entry) {
    if (entry.writeQueued) return;
    entry.writeQueued = true;
    queueLocked({Job::Kind::Write, key});
  }

  void queueLocked(Job job) {
    if (!thread_) {
      thread_ = new std::thread([this] { run(); });
      core::addShutdownHook("credential store", [this] {
        {
          std::lock_guard lk(mutex_);
          stopping_ = true;
        }
        wake_.notify_all();
        thread_->join();
      });
    }
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

  void run() {
    std::unique_lock lk(mutex_);
    for (;;) {
      wake_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      switch (job.kind) {
        // Through the event loop, behind the rewrites that the writes before it posted: told
        // straight from here, a waiter that had not suspended yet would run on before those
        // rewrites started and find none under way, with a secret still in its file.
        case Job::Kind::Mark:
          core::post([mark = std::move(job.mark)] { mark->send(true); });
          break;
        case Job::Kind::Read:
          read(lk, job.key);
          break;
        case Job::Kind::Write:
          write(lk, job.key);
          break;
      }
    }
  }

  // Called with the lock held; lets it go while the store answers.
  void read(std::unique_lock<std::mutex>& lk, const std::string& key) {
    const auto generation = generation_;
    auto store = storeLocked();
    lk.unlock();
    auto found = store->get(service, key);
    lk.lock();
    if (generation != generation_) return;
    auto& entry = entries_[key];
    entry.reading = false;
    if (found.status == Status::Ok) entry.stored = found.value;
    else if (found.status == Status::NotFound) entry.stored = Value();
    for (auto& waiter : entry.waiting) waiter->send(entry.now());
    entry.waiting.clear();
  }

  void write(std::unique_lock<std::mutex>& lk, const std::string& key) {
    const auto generation = generation_;
    auto store = storeLocked();
    auto& entry = entries_[key];
    entry.writeQueued = false;
    if (!entry.pending) return;
    const Value value = *entry.pending;
    lk.unlock();
    const Status status = value ? store->set(service, key, *value) : store->remove(service, key);
    lk.lock();
    if (generation != generation_) return;
    auto& after = entries_[key];
    const bool taken = status == Status::Ok || (!value && status == Status::NotFound);
    if (!taken) {
      // The file keeps the value; the next save of it tries the store again.
      if (!warnedNoStore_)
        core::log("secrets")->warn(
            "No credential store is available: sign-ins and passwords stay in their files, readable only by you");
      warnedNoStore_ = true;
      return;
    }
    after.stored = value;
    if (after.pending == value) after.pending.reset();
    for (auto& rewrite : std::exchange(after.whenStored, {}))
      core::post([this, rewrite, generation] {
        if (generation == currentGeneration()) startRewrite(rewrites(), rewrite);
      });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<Store> store_;
  std::map<std::string, Entry> entries_;
  std::deque<Job> jobs_;
  std::set<std::string> held_;    // keys whose recalls wait for the preload rather than read the store
  std::uint64_t generation_ = 0;  // a new store drops the answers of the old one
  std::shared_ptr<Rewrites> rewrites_ = std::make_shared<Rewrites>();
  bool warnedNoStore_ = false;
  bool stopping_ = false;
  std::thread* thread_ = nullptr;  // lives as long as the process
};

}  // namespace

std::shared_ptr<Store> current() { return Vault::get().store(); }

void install(std::shared_ptr<Store> store) { Vault::get().install(std::move(store)); }

// ---- secret fields ---------------------------------------------------------------------------

std::string fieldKey(std::string_view file, std::string_view field) { return fmt::format("{}:{}", file, field); }

void holdForPreload(const std::vector<std::string>& keys) { Vault::get().holdForPreload(keys); }

void preload(const std::vector<std::string>& keys) { Vault::get().preload(keys); }

QCoro::Task<std::optional<std::string>> recall(std::string key) {
  auto answer = Vault::get().ask(key);
  if (answer.now) co_return std::move(*answer.now);
  auto pendingGot = *answer.later;
  auto got = co_await std::move(pendingGot);
  co_return got ? std::move(*got) : Value();
}

std::string textForFile(const std::string& key, const std::string& value, Rewrite stored) {
  if (value.empty() || Vault::get().held(key, value, std::move(stored))) return {};
  return value;
}

void forget(const std::string& key) { Vault::get().forget(key); }

QCoro::Task<> settled() {
  for (;;) {
    auto marked = Vault::get().mark();
    co_await marked;
    const auto rewrites = Vault::get().rewrites();
    if (rewrites->running == 0) co_return;
    auto [tx, rx] = core::OneShot<bool>::make();
    rewrites->waiting.push_back(std::move(tx));
    co_await rx;
  }
}

std::string withoutEcho(std::string readerError) {
  constexpr std::string_view marker = "; last read: '";
  auto start = readerError.find(marker);
  if (start == std::string::npos) return readerError;
  // The echo ends at the last "'; " (the reader's next clause) or runs to the end.
  auto end = readerError.rfind("'; ");
  if (end == std::string::npos || end < start + marker.size()) readerError.erase(start);
  else readerError.erase(start, end + 1 - start);
  return readerError;
}

}  // namespace secrets
