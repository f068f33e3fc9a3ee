#pragma once
// Data files: read whole, written whole through QSaveFile (temporary file, every write checked,
// flushed and synced to disk, then renamed over the old file), so a failed save leaves the last
// good file byte for byte as it was.
//
// A file whose content was read whole and does not parse is damaged: before anything replaces or
// removes it, it is moved aside as "<name>.bad-<UTC time stamp>" with an error log. The writer
// checks the file it is about to replace itself, so this holds whether or not anything read the
// file first, and a file mended by hand since it was last read is simply replaced. A read that
// fails at the system level (too many open files, an I/O error, no permission) says nothing about
// the content: it is an error of that call only, and the file is never set aside for it.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace core::files {

// Whether bytes read whole are the file's own content; the reason when they are not.
using ContentCheck = std::function<Result<>(std::string_view bytes)>;

// The check of a file that holds one value of T, read through the strict readers.
template <class T>
ContentCheck holds() {
  return [](std::string_view bytes) -> Result<> {
    if (auto value = json::readText<T>(bytes); !value) return fail(value.error());
    return {};
  };
}

struct Options {
  // The file's content; without one any content is the file's own and nothing is set aside.
  ContentCheck check;
  // Mode 0600 before any byte lands in the file.
  bool ownerOnly = false;
};

// Whether the bytes are valid UTF-8 throughout.
bool isUtf8(std::string_view bytes);

// The file's bytes; nullopt when it does not exist; the system's reason when it cannot be read.
Result<std::optional<std::string>> readIfExists(const std::filesystem::path& path);

// Writes the whole file, creating missing parent folders; an existing file that fails the check is
// set aside first. Any failure answers the system's reason, and the old file stays as it was.
Result<> writeWhole(const std::filesystem::path& path, std::string_view bytes, const Options& options = {});

// Deletes the file; false when there was none. One that fails the check is set aside instead, so
// removing it loses nothing either.
Result<bool> removeFile(const std::filesystem::path& path, const ContentCheck& check = {});

// A damaged file that was moved aside in this run of the program.
struct SetAside {
  std::filesystem::path file;
  std::filesystem::path copy;
};

// The files set aside in one run of the program, and who is told of each. The program owns one;
// while it exists it is the log every set-aside goes to (the last made, if several), from any
// thread. A test that looks at what was set aside owns one of its own. Without one, a file is
// still moved aside and logged, only not listed.
class SetAsideLog {
 public:
  SetAsideLog();
  // No longer the log in use; a call noting a file in it meanwhile has ended.
  ~SetAsideLog();
  SetAsideLog(const SetAsideLog&) = delete;
  SetAsideLog& operator=(const SetAsideLog&) = delete;

  // Oldest first.
  std::vector<SetAside> files() const;
  // Called for each file set aside from now on, on the thread that moved it; returns an id for
  // unwatch, after which the listener is no longer called and no call is still running.
  int watch(std::function<void(const SetAside&)> listener);
  void unwatch(int id);

 private:
  friend Result<std::filesystem::path> setAside(const std::filesystem::path& path, std::string_view reason);
  void note(SetAside aside);

  mutable std::mutex mutex_;
  std::vector<SetAside> files_;
  std::map<int, std::function<void(const SetAside&)>> listeners_;
  int nextId_ = 1;
};

// Moves the file aside now and notes it in the log in use; returns the copy's path.
Result<std::filesystem::path> setAside(const std::filesystem::path& path, std::string_view reason);

// The files of the log in use, oldest first; none without one.
std::vector<SetAside> setAsideFiles();

}  // namespace core::files
