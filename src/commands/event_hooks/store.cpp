/*
 * Keeps the event hooks in one JSON file, with a single lock around its use. The private load and
 * write leave locking to their callers: the public load and save take the lock, and the editing
 * commands pass it to keyed_list::change_file with the edit to make. Each editing command gives
 * back the resulting configuration.
 */
#include "commands/event_hooks/store.h"

#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "commands/keyed_list.h"
#include "core/files.h"
#include "core/folders.h"

namespace event_hooks {
namespace {

// Held around every load, change and save of the file.
std::mutex& fileLock() {
  // Shared by every caller in the process and built on first use, which C++ makes thread-safe.
  static std::mutex lock;
  return lock;
}

// Expects fileLock to be held by the caller.
core::Result<> write(const EventHooksConfig& config) {
  const auto text = core::json::dumpPretty(core::json::write(config));
  if (auto written = core::files::writeWhole(get_config_path(), text); !written)
    return core::fail(fmt::format("Failed to write event hooks: {}", written.error()));
  return {};
}

// Also needs the lock held. Only a missing file yields an empty configuration; unreadable,
// non-UTF-8 or unparsable content is an error, so a damaged file is not mistaken for an empty
// list.
core::Result<EventHooksConfig> load() {
  auto bytes = core::files::readIfExists(get_config_path());
  if (!bytes) return core::fail(fmt::format("Failed to read event hooks: {}", bytes.error()));
  if (!*bytes) return EventHooksConfig{};
  const std::string& text = **bytes;
  if (!core::files::isUtf8(text))
    return core::fail(core::ErrorKind::BadInput, "Failed to read event hooks: stream did not contain valid UTF-8");
  auto config = core::json::readFile<EventHooksConfig>(text);
  if (!config)
    return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse event hooks: {}", config.error()));
  return config;
}

template <class Change>
QCoro::Task<core::Result<EventHooksConfig>> change(Change change) {
  // Passes the unlocked load and write, because the lock goes along as an argument and std::mutex
  // cannot be taken twice by one thread.
  auto task = keyed_list::change_file<EventHooksConfig>(fileLock(), &load, &write, std::move(change));
  co_return co_await std::move(task);
}

}  // namespace

std::filesystem::path get_config_path() {
  const auto folder = core::folders::appSupport();
  // The error code overload keeps a failure here from throwing; the path is returned regardless.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder / "event_hooks.json";
}

core::Result<EventHooksConfig> load_event_hooks() {
  std::lock_guard held(fileLock());
  return load();
}

core::Result<> save_event_hooks(const EventHooksConfig& config) {
  std::lock_guard held(fileLock());
  return write(config);
}

QCoro::Task<core::Result<EventHooksConfig>> get_event_hooks() {
  // Uses the locking version, since nothing holds the mutex on this path, and keeps file access
  // off the calling thread.
  auto task = core::offThread(&load_event_hooks);
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<EventHooksConfig>> save_event_hook(EventHook hook) {
  // The closure holds its own copy of the hook for as long as the edit needs it.
  auto task = change([hook = std::move(hook)](EventHooksConfig& config) { keyed_list::put_first(config.hooks, hook); });
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<EventHooksConfig>> delete_event_hook(std::string hookId) {
  auto task = change([id = std::move(hookId)](EventHooksConfig& config) { keyed_list::remove_all(config.hooks, id); });
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<EventHooksConfig>> toggle_event_hook(std::string hookId, bool enabled) {
  // Both the id and the wanted state are captured by value. The caller names the new state rather
  // than asking for a flip, so repeating the call asks for the same state.
  auto task = change([id = std::move(hookId), enabled](EventHooksConfig& config) {
    keyed_list::set_enabled_first(config.hooks, id, enabled);
  });
  co_return co_await std::move(task);
}

}  // namespace event_hooks
