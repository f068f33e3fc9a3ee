#pragma once
// The per-user credential store (Secret Service on Linux, the Keychain on macOS), and how data
// files keep their secret fields in it: the file holds an empty text where the value was, and the
// value sits in the store under "<file name>:<field>".
//
// The store can be slow or stuck (a locked keyring, a stopped daemon), so nobody waits for it but
// a first read: the program keeps its copy of the secrets in memory, reads each from the store
// once (all of them at start-up), and writes changes back in the background, in order, on a
// thread of its own. Until the store has a value, the file keeps it (the files that hold secrets
// are owner-only); once it has, the file's owner writes the file again with the empty text. So a
// program without a store keeps its sign-ins in its files, and a store that appears later takes
// them over at the next save.
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace secrets {

enum class Status { Ok, NotFound, Unavailable };

struct Lookup {
  Status status = Status::NotFound;
  std::string value;
};

// A store's calls block until it answers; they are made only on the credential store's thread.
class Store {
 public:
  virtual ~Store() = default;
  virtual Lookup get(const std::string& service, const std::string& key) = 0;
  virtual Status set(const std::string& service, const std::string& key, const std::string& value) = 0;
  virtual Status remove(const std::string& service, const std::string& key) = 0;
};

// Keeps entries in memory; tests install it, and can make it unreachable.
class MemoryStore : public Store {
 public:
  Lookup get(const std::string& service, const std::string& key) override;
  Status set(const std::string& service, const std::string& key, const std::string& value) override;
  Status remove(const std::string& service, const std::string& key) override;

  void setReachable(bool reachable);
  std::optional<std::string> peek(const std::string& service, const std::string& key) const;

 private:
  struct State;
  std::shared_ptr<State> state_ = makeState();
  static std::shared_ptr<State> makeState();
};

// The platform's store through QtKeychain; never falls back to a file of its own.
std::shared_ptr<Store> keychainStore();

// The store the program uses: the platform's, unless another was installed.
std::shared_ptr<Store> current();
// Makes `store` the program's store and starts afresh, as a new run of the program would: what
// was held in memory, and changes not yet written, are dropped.
void install(std::shared_ptr<Store> store);

// The service name every entry of this program is filed under.
inline constexpr std::string_view kService = "corvuline";

// ---- secret fields of data files ------------------------------------------------------------

// The store key of one secret field of one data file.
std::string fieldKey(std::string_view file, std::string_view field);

// Keys the start-up preload will read: until it starts, a recall of one of them waits for it
// instead of reading the store itself, so nothing reaches the store (nor starts what the store
// starts on demand: a session bus, a keyring daemon) before the preload does.
void holdForPreload(const std::vector<std::string>& keys);

// Starts reading these keys, and the held ones, from the store (at start-up), so that the loaders
// find them in memory. A second call reads only what is neither known nor being read.
void preload(const std::vector<std::string>& keys);

// The value of a secret field whose file holds an empty text: at once when it is in memory,
// otherwise once the store has been read. nullopt when the store has none or could not be read
// (a later call asks it again).
QCoro::Task<std::optional<std::string>> recall(std::string key);

// Writes a file again, on the event loop, once the store has taken a value the file still holds.
using Rewrite = std::function<QCoro::Task<>()>;

// What the file is to hold for a secret field with a non-empty `value`, as the file is written
// (from any thread; never waits): the empty text when the store is known to hold that value.
// Otherwise the value itself, and the value goes to the store in the background; once the store
// has it, `rewrite` runs, and the file's owner writes the file again (getting the empty text).
std::string textForFile(const std::string& key, const std::string& value, Rewrite rewrite);

// Drops the field's value: from memory at once, from the store in the background.
void forget(const std::string& key);

// Completes once everything handed to the store before the call has been tried, and the files
// it took values from have been written again.
QCoro::Task<> settled();

// A JSON reader's error without the piece of the file that it echoes ("last read: '...'"), which
// can be part of a secret value; the position and the reason stay.
std::string withoutEcho(std::string readerError);

}  // namespace secrets
