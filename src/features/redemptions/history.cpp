#include "features/redemptions/history.h"

#include <exception>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "features/settings/app_support.h"
#include "core/files.h"
#include "core/json.h"
#include "core/lifetime.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace redemptions {
namespace {

namespace fs = std::filesystem;

auto logger() { return core::log("redemptions"); }

// What tells the two histories apart.
struct HistoryFile {
  std::string_view tag;  // the log lines' tag
  std::string_view name;
  std::string_view loadedOnStatus;  // the line of a status read that found entries; empty: none
};

constexpr HistoryFile kSceneSwitchFile{"[History]", "redemption_history.json", ""};
constexpr HistoryFile kSmartHomeFile{"[SmartHomeHistory]", "smart_home_history.json",
                                     "[SmartHomeHistory] Loaded {} items from disk on status check"};

// A path as the log lines show it: in double quotes, special characters escaped.
std::string quoted(const fs::path& path) { return core::json::dump(core::json::Json(path.string())); }

core::Result<fs::path> historyPath(const HistoryFile& file) { return redemptions_file_path(file.name); }

// The entries in the file: none when there is no file or it does not parse (the next save sets it
// aside). An error only when the file could not be read, which says nothing about what it holds.
template <class Entry>
core::Result<std::vector<Entry>> readFile(const HistoryFile& file) {
  auto path = historyPath(file);
  if (!path) {
    logger()->error("{} Failed to get history path: {}", file.tag, path.error());
    return std::vector<Entry>{};
  }
  auto bytes = core::files::readIfExists(*path);
  if (!bytes) {
    logger()->error("{} Failed to read history file: {}", file.tag, bytes.error());
    return core::fail(bytes.error());
  }
  if (!*bytes) {
    logger()->info("{} No history file found at {}", file.tag, quoted(*path));
    return std::vector<Entry>{};
  }
  auto entries = core::json::readText<std::vector<Entry>>(**bytes);
  if (!entries) {
    logger()->error("{} Failed to parse history JSON: {}", file.tag, entries.error());
    return std::vector<Entry>{};
  }
  logger()->info("{} Loaded {} items from {}", file.tag, entries->size(), quoted(*path));
  return std::move(*entries);
}

template <class Entry>
std::vector<Entry> loadFile(const HistoryFile& file) {
  auto entries = readFile<Entry>(file);
  return entries ? std::move(*entries) : std::vector<Entry>{};
}

template <class Entry>
void saveFile(const HistoryFile& file, const std::vector<Entry>& entries) {
  auto path = historyPath(file);
  if (!path) {
    logger()->error("{} Failed to get history path: {}", file.tag, path.error());
    return;
  }
  std::string text;
  try {
    text = core::json::dumpPretty(core::json::write(entries));
  } catch (const std::exception& e) {
    logger()->error("{} Failed to serialize history: {}", file.tag, e.what());
    return;
  }
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<std::vector<Entry>>()});
      !written) {
    logger()->error("{} Failed to save history: {}", file.tag, written.error());
    return;
  }
  logger()->info("{} Saved {} items to {}", file.tag, entries.size(), quoted(*path));
}

// Reads the file into the history once; the caller holds the history's lock. `loadedLine` is
// logged with the count when the file gave entries (empty: nothing is logged). A file that could
// not be read leaves the history unloaded, to be read again next time. `record` is the lifetime of
// the record the history belongs to, which may end while the file is read.
template <class Entry>
QCoro::Task<> ensureLoaded(LoadedHistory<Entry>& history, const HistoryFile& file, std::string loadedLine,
                           core::Lifetime::View record) {
  if (history.loaded) co_return;
  auto task = core::offThread([file] { return readFile<Entry>(file); });
  auto read = co_await std::move(task);
  if (!record || !read) co_return;
  history.loaded = true;
  auto& stored = *read;
  if (stored.empty()) co_return;
  if (!loadedLine.empty()) logger()->info(fmt::runtime(loadedLine), stored.size());
  // Entries in memory are newer than any in the file.
  history.entries.insert(history.entries.end(), std::make_move_iterator(stored.begin()),
                         std::make_move_iterator(stored.end()));
}

// A record gone during the file work ends it at once, its lock abandoned with it, counting 0.
template <class Entry>
QCoro::Task<std::size_t> addEntry(core::AsyncGuarded<LoadedHistory<Entry>>& guarded, const HistoryFile& file,
                                  Entry entry, core::Lifetime::View record) {
  auto pendingHistory = guarded.lock();
  auto history = co_await std::move(pendingHistory);
  if (!record) {
    history.abandon();
    co_return std::size_t{0};
  }
  auto load = ensureLoaded(*history, file, fmt::format("{} Loaded {{}} existing items before adding new one", file.tag),
                           record);
  co_await std::move(load);
  if (!record) {
    history.abandon();
    co_return std::size_t{0};
  }
  history->entries.insert(history->entries.begin(), std::move(entry));
  if (history->entries.size() > kHistoryLimit) history->entries.resize(kHistoryLimit);
  const auto count = history->entries.size();
  // Saving now would replace entries that are still in the unread file.
  if (!history->loaded) {
    logger()->warn("{} Not saved: the history file could not be read; the entry is kept until the next save", file.tag);
    co_return count;
  }
  auto task = core::offThread([file, entries = history->entries] { saveFile(file, entries); });
  co_await std::move(task);
  if (!record) history.abandon();
  co_return count;
}

template <class Entry>
QCoro::Task<std::vector<Entry>> copyLoaded(core::AsyncGuarded<LoadedHistory<Entry>>& guarded, const HistoryFile& file,
                                           core::Lifetime::View record) {
  auto pendingHistory2 = guarded.lock();
  auto history = co_await std::move(pendingHistory2);
  if (!record) {
    history.abandon();
    co_return std::vector<Entry>{};
  }
  auto load = ensureLoaded(*history, file, std::string(file.loadedOnStatus), record);
  co_await std::move(load);
  if (!record) {
    history.abandon();
    co_return std::vector<Entry>{};
  }
  // A named copy: QCoro's Task moves from any other lvalue given to co_return.
  std::vector<Entry> copy = history->entries;
  co_return copy;
}

}  // namespace

core::Result<fs::path> redemptions_file_path(std::string_view name) {
  auto folder = settings::appSupportFolder();
  if (!folder) return core::fail(folder.error());
  std::error_code ec;
  if (!fs::exists(fs::status(*folder, ec))) {
    std::error_code made;
    fs::create_directories(*folder, made);
    if (made) return core::fail(fmt::format("Failed to create data directory: {}", made.message()));
  }
  return *folder / name;
}

core::Result<fs::path> get_history_path() { return historyPath(kSceneSwitchFile); }
std::vector<QueuedSceneSwitch> load_history() { return loadFile<QueuedSceneSwitch>(kSceneSwitchFile); }
void save_history(const std::vector<QueuedSceneSwitch>& history) { saveFile(kSceneSwitchFile, history); }

core::Result<fs::path> get_smart_home_history_path() { return historyPath(kSmartHomeFile); }
std::vector<SceneChangeHistoryEntry> load_smart_home_history() {
  return loadFile<SceneChangeHistoryEntry>(kSmartHomeFile);
}
void save_smart_home_history(const std::vector<SceneChangeHistoryEntry>& history) { saveFile(kSmartHomeFile, history); }

QCoro::Task<std::size_t> add_to_scene_switch_history(RedemptionsState& state, QueuedSceneSwitch entry) {
  auto task = addEntry(state.SCENE_SWITCH_HISTORY, kSceneSwitchFile, std::move(entry), state.lifetime.view());
  co_return co_await std::move(task);
}

QCoro::Task<> add_to_history(RedemptionsState& state, SceneChangeHistoryEntry entry) {
  auto task = addEntry(state.SCENE_CHANGE_HISTORY, kSmartHomeFile, std::move(entry), state.lifetime.view());
  co_await std::move(task);
}

QCoro::Task<std::vector<QueuedSceneSwitch>> scene_switch_history(RedemptionsState& state) {
  auto task = copyLoaded(state.SCENE_SWITCH_HISTORY, kSceneSwitchFile, state.lifetime.view());
  co_return co_await std::move(task);
}

QCoro::Task<std::vector<SceneChangeHistoryEntry>> smart_home_history(RedemptionsState& state) {
  auto task = copyLoaded(state.SCENE_CHANGE_HISTORY, kSmartHomeFile, state.lifetime.view());
  co_return co_await std::move(task);
}

}  // namespace redemptions
