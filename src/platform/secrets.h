#pragma once
// The per-user credential store (Secret Service on Linux, the Keychain on macOS), and how data
// files keep their secret fields in it: the file holds an empty text where the value was, and the
// value sits in the store under "<file name>:<field>".
//
// The store is synchronous for its callers: the settings helpers are plain functions called from
// the main thread and from worker threads alike. The real store runs each job on a thread of its
// own and waits for it with a time-out, so no caller runs a nested event loop.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace secrets {

enum class Status { Ok, NotFound, Unavailable };

struct Lookup {
  Status status = Status::NotFound;
  std::string value;
};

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

// The platform's store through QtKeychain; never falls back to a file in the clear.
std::shared_ptr<Store> keychainStore();

// The store the program uses: the platform's, unless another was installed.
std::shared_ptr<Store> current();
void install(std::shared_ptr<Store> store);

// The service name every entry of this program is filed under.
inline constexpr std::string_view kService = "corvuline";

// ---- secret fields of data files ------------------------------------------------------------

// The store key of one secret field of one data file.
std::string fieldKey(std::string_view file, std::string_view field);

// The value of a secret field whose file holds an empty text: this session's own copy first (kept
// when the store could not be reached), then the store. nullopt when neither has it.
std::optional<std::string> recall(const std::string& key);

// Hands a value to the store. Called before the file's lock is taken: the store may be slow.
Status offer(const std::string& key, const std::string& value);

// What the file holds for a secret field whose value was offered with the given outcome: an empty
// text once the store has it. When the store could not be reached, a value the file already held
// in the clear stays there as it was; any other value is kept for this session only, with a
// warning naming the field (`what`) but never the value. Nothing new is written in the clear.
std::string textForFile(const std::string& key, const std::string& value, std::optional<Status> offered,
                        const std::optional<std::string>& inFileNow, std::string_view what);

// Drops the field's value from the store and from this session. `quiet`: an unreachable store is
// not worth a warning (the caller only tidies up after an emptied value).
void forget(const std::string& key, std::string_view what, bool quiet = false);

// A JSON reader's error without the piece of the file that it echoes ("last read: '...'"), which
// can be part of a secret value; the position and the reason stay.
std::string withoutEcho(std::string readerError);

// Forgets every value kept for this session only (tests).
void clearSessionCopies();

}  // namespace secrets
