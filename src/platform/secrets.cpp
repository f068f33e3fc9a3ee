#include "platform/secrets.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/logging.h"

namespace secrets {
namespace {

std::mutex storeMutex;
std::shared_ptr<Store>& installed() {
  static std::shared_ptr<Store> store;
  return store;
}

// Values that could not reach the store, kept only as long as the process lives.
struct SessionCopies {
  std::mutex mutex;
  std::map<std::string, std::string> values;
};
SessionCopies& session() {
  static SessionCopies copies;
  return copies;
}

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

// ---- the process's store ---------------------------------------------------------------------

std::shared_ptr<Store> current() {
  std::lock_guard lk(storeMutex);
  if (!installed()) installed() = keychainStore();
  return installed();
}

void install(std::shared_ptr<Store> store) {
  std::lock_guard lk(storeMutex);
  installed() = std::move(store);
}

// ---- secret fields ---------------------------------------------------------------------------

std::string fieldKey(std::string_view file, std::string_view field) { return fmt::format("{}:{}", file, field); }

std::optional<std::string> recall(const std::string& key) {
  {
    auto& s = session();
    std::lock_guard lk(s.mutex);
    if (auto it = s.values.find(key); it != s.values.end()) return it->second;
  }
  auto found = current()->get(service, key);
  if (found.status == Status::Ok) return found.value;
  return std::nullopt;
}

Status offer(const std::string& key, const std::string& value) {
  auto status = current()->set(service, key, value);
  if (status == Status::Ok) {
    auto& s = session();
    std::lock_guard lk(s.mutex);
    s.values.erase(key);
  }
  return status;
}

std::string textForFile(const std::string& key, const std::string& value, std::optional<Status> offered,
                        const std::optional<std::string>& inFileNow, std::string_view what) {
  if (value.empty() || offered == Status::Ok) return {};
  if (inFileNow && *inFileNow == value) return value;  // held in the clear before: left as it was
  auto& s = session();
  std::lock_guard lk(s.mutex);
  auto it = s.values.find(key);
  if (it == s.values.end() || it->second != value) {
    core::log("secrets")->warn(
        "The credential store is not reachable: the {} is kept for this session only and is not saved", what);
    s.values[key] = value;
  }
  return {};
}

void forget(const std::string& key, std::string_view what, bool quiet) {
  {
    auto& s = session();
    std::lock_guard lk(s.mutex);
    s.values.erase(key);
  }
  if (current()->remove(service, key) == Status::Unavailable && !quiet)
    core::log("secrets")->warn("The credential store is not reachable: could not remove the saved {}", what);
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

void clearSessionCopies() {
  auto& s = session();
  std::lock_guard lk(s.mutex);
  s.values.clear();
}

}  // namespace secrets
