#pragma once
// Lists of records keyed by a text `id`, kept whole in one data file (in the application-support
// folder unless told otherwise) and changed by the page one record at a time: a save replaces the
// first record with the same id or appends, a delete removes every record with the id, a switch
// sets `enabled` of the first. Ids are compared byte for byte; neither emptiness nor uniqueness is
// enforced.
//
// Nothing is kept in memory: every operation reads the file afresh. Each change is one cycle of
// load, change and save under the file's lock, run off the event loop, so that two changes never
// lose each other's and a reader never meets a file half changed; the event loop's reads and
// changes run in the order they were asked for. While the file cannot be read or parsed every
// operation fails with the same text and none writes it, unless the parser itself takes a damaged
// file for an empty one, in which case the writer's content check sets the file aside first.
#include <QCoro/QCoroTask>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/async.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/json.h"
#include "core/off_thread.h"
#include "core/result.h"

namespace keyed_list {

template <class T>
void put_first(std::vector<T>& list, T item) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& t) { return t.id == item.id; });
  if (it != list.end()) *it = std::move(item);
  else list.push_back(std::move(item));
}

template <class T>
void remove_all(std::vector<T>& list, std::string_view id) {
  std::erase_if(list, [&](const T& t) { return t.id == id; });
}

// Nothing changes when no record has the id.
template <class T>
void set_enabled_first(std::vector<T>& list, std::string_view id, bool enabled) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& t) { return t.id == id; });
  if (it != list.end()) it->enabled = enabled;
}

// The file of one Config, written pretty-printed. `what` names it in the error texts ("Failed to
// read {what}: {}", "Failed to write {what}: {}").
template <class Config>
class File {
 public:
  // Writes a record in place of the file while the lock is held.
  using Rewrite = std::function<core::Result<>(const Config&)>;
  // The record in the file's text, or the error text; may rewrite the file (an earlier form
  // converted) before it answers.
  using Parse = core::Result<Config> (*)(const std::string& text, const Rewrite& rewrite);

  struct Options {
    // The folder the file lies in.
    std::filesystem::path (*folder)() = &core::folders::appSupport;
    // What the file must hold for a save to replace it; one that does not is set aside first.
    core::files::ContentCheck check;
  };

  File(std::string_view name, std::string_view what, Parse parse, Options options = {})
      : name_(name), what_(what), parse_(parse), options_(std::move(options)) {}

  // Makes the folder on every call; a failure there is left to the read or write that follows.
  std::filesystem::path path() const {
    const auto folder = options_.folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / name_;
  }

  // Block on the file and its lock: off the event loop only. A missing file reads as Config{}.
  core::Result<Config> load() {
    std::lock_guard held(lock_);
    return loadLocked();
  }
  core::Result<> save(const Config& config) {
    std::lock_guard held(lock_);
    return saveLocked(config);
  }

  // From the event loop, like change().
  QCoro::Task<core::Result<Config>> get() {
    auto task = core::offThreadInTurn(turns_, [this] { return load(); });
    co_return co_await std::move(task);
  }

  // Loads, changes the loaded copy and saves it, answering it. A load error is answered unchanged
  // and nothing is written; a save error is answered and the change is lost. An edit that answers
  // a core::Result<> may refuse: its error is answered and nothing is written. From the event
  // loop: the calls run one after another in the order they were made.
  template <class Change>
  QCoro::Task<core::Result<Config>> change(Change edit) {
    auto task = core::offThreadInTurn(turns_, [this, edit = std::move(edit)]() -> core::Result<Config> {
      std::lock_guard held(lock_);
      core::Result<Config> config = loadLocked();
      if (!config) return config;
      if constexpr (std::is_void_v<std::invoke_result_t<Change&, Config&>>) {
        edit(*config);
      } else {
        if (core::Result<> edited = edit(*config); !edited) return core::fail(edited.error());
      }
      if (auto saved = saveLocked(*config); !saved) return core::fail(saved.error());
      return config;
    });
    co_return co_await std::move(task);
  }

 private:
  core::Result<Config> loadLocked() {
    auto bytes = core::files::readIfExists(path());
    if (!bytes) return core::fail(fmt::format("Failed to read {}: {}", what_, bytes.error()));
    if (!*bytes) return Config{};
    if (!core::files::isUtf8(**bytes))
      return core::fail(core::ErrorKind::BadInput,
                        fmt::format("Failed to read {}: stream did not contain valid UTF-8", what_));
    return parse_(**bytes, [this](const Config& config) { return saveLocked(config); });
  }

  core::Result<> saveLocked(const Config& config) {
    const auto text = core::json::dumpPretty(core::json::write(config));
    if (auto written = core::files::writeWhole(path(), text, {.check = options_.check}); !written)
      return core::fail(fmt::format("Failed to write {}: {}", what_, written.error()));
    return {};
  }

  std::mutex lock_;
  core::AsyncMutex turns_;
  std::string name_, what_;
  Parse parse_;
  Options options_;
};

}  // namespace keyed_list
