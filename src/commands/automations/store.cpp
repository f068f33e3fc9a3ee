/*
 * Keeps the automations list in one JSON file and converts a file in the earlier format when it is
 * first read. The private load and write do the file work without locking; the public functions
 * either take the lock themselves or pass it to keyed_list::change_file together with load, write
 * and one edit. The editing commands give back the resulting configuration, so a caller need not
 * read it again.
 */
#include "commands/automations/store.h"

#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "commands/automations/legacy.h"
#include "commands/keyed_list.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/logging.h"

namespace automations {
namespace {

auto logger() { return core::log("automations"); }

// Held around every load, change and save of the file, and the migration's rewrite.
std::mutex& fileLock() {
  // A function-local static is built on first use, and C++ makes that construction thread-safe.
  static std::mutex lock;
  return lock;
}

// Expects the caller to hold fileLock. It can't take the lock itself, because load calls it during
// a migration with the lock already held and std::mutex is not recursive.
core::Result<> write(const AutomationsConfig& config) {
  const auto text = core::json::dumpPretty(core::json::write(config));
  if (auto written = core::files::writeWhole(get_config_path(), text); !written)
    return core::fail(fmt::format("Failed to write automations: {}", written.error()));
  return {};
}

// Call with fileLock held, since this may also rewrite the file. A missing file gives an empty
// configuration, while an unreadable one is an error.
core::Result<AutomationsConfig> load() {
  auto bytes = core::files::readIfExists(get_config_path());
  if (!bytes) return core::fail(fmt::format("Failed to read automations: {}", bytes.error()));
  if (!*bytes) return AutomationsConfig{};
  const std::string& text = **bytes;
  if (!core::files::isUtf8(text))
    return core::fail(core::ErrorKind::BadInput, "Failed to read automations: stream did not contain valid UTF-8");
  // The current format is tried first, so the earlier one is considered only after this parse
  // fails.
  if (auto current = core::json::readFile<AutomationsConfig>(text)) return std::move(*current);

  logger()->info("[Automations] Migrating legacy automations to multi-step format...");
  auto legacy = core::json::readFile<LegacyAutomationsConfig>(text);
  if (!legacy) {
    logger()->debug("[Automations] Not the earlier format either: {}", legacy.error());
    return core::fail(core::ErrorKind::BadInput, "Failed to parse automations config in any known format");
  }
  AutomationsConfig converted;
  converted.automations.reserve(legacy->automations.size());
  for (const auto& old : legacy->automations) converted.automations.push_back(migrate_legacy(old));
  // The converted list is saved before it is returned; if the save fails the whole load fails, and
  // the caller gets no unsaved conversion.
  if (auto saved = write(converted); !saved) return core::fail(saved.error());
  logger()->info("[Automations] Migration complete: {} automations converted", converted.automations.size());
  return converted;
}

template <class Change>
QCoro::Task<core::Result<AutomationsConfig>> change(Change change) {
  // load and write are the unlocked versions; passing the public ones would lock the same mutex
  // twice.
  auto task = keyed_list::change_file<AutomationsConfig>(fileLock(), &load, &write, std::move(change));
  co_return co_await std::move(task);
}

}  // namespace

std::filesystem::path get_config_path() {
  const auto folder = core::folders::appSupport();
  std::error_code ignored;
  // A failure to create the folder is not reported here; the path is returned either way.
  std::filesystem::create_directories(folder, ignored);
  return folder / "automations.json";
}

core::Result<AutomationsConfig> load_automations() {
  std::lock_guard held(fileLock());
  return load();
}

core::Result<> save_automations_to_disk(const AutomationsConfig& config) {
  std::lock_guard held(fileLock());
  return write(config);
}

QCoro::Task<core::Result<AutomationsConfig>> get_automations() {
  // The file work and any wait for the lock happen off the calling thread.
  auto task = core::offThread(&load_automations);
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<AutomationsConfig>> save_automation(Automation automation) {
  // The closure owns its automation, so the edit does not depend on this function's parameter.
  auto task = change([automation = std::move(automation)](AutomationsConfig& config) {
    keyed_list::put_first(config.automations, automation);
  });
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<AutomationsConfig>> delete_automation(std::string automationId) {
  auto task = change([id = std::move(automationId)](AutomationsConfig& config) {
    keyed_list::remove_all(config.automations, id);
  });
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<AutomationsConfig>> toggle_automation(std::string automationId, bool enabled) {
  auto task = change([id = std::move(automationId), enabled](AutomationsConfig& config) {
    keyed_list::set_enabled_first(config.automations, id, enabled);
  });
  co_return co_await std::move(task);
}

}  // namespace automations
