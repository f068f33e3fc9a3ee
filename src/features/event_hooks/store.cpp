/*
 * Keeps the hooks in one JSON file by way of keyed_list::File. Reads go through its load and get,
 * and each changing command passes change a function that edits the list in place.
 */
#include "features/event_hooks/store.h"

#include <utility>

#include <fmt/format.h>

#include "core/keyed_list.h"

namespace event_hooks {
namespace {

// The error text names the event hooks, so a caller can pass it on as it is.
core::Result<EventHooksConfig> parse(const std::string& text, const keyed_list::File<EventHooksConfig>::Rewrite&) {
  auto config = core::json::readFile<EventHooksConfig>(text);
  if (!config)
    return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse event hooks: {}", config.error()));
  return config;
}

// One instance made on first use and shared by every function here, so they all go through the
// same File.
keyed_list::File<EventHooksConfig>& file() {
  static keyed_list::File<EventHooksConfig> file("event_hooks.json", "event hooks", &parse);
  return file;
}

}  // namespace

std::filesystem::path get_config_path() { return file().path(); }

core::Result<EventHooksConfig> load_event_hooks() { return file().load(); }

core::Result<> save_event_hooks(const EventHooksConfig& config) { return file().save(config); }

QCoro::Task<core::Result<EventHooksConfig>> get_event_hooks() { return file().get(); }

QCoro::Task<core::Result<EventHooksConfig>> save_event_hook(EventHook hook) {
  // The edit owns its hook, since it may run after this function has returned.
  return file().change(
      [hook = std::move(hook)](EventHooksConfig& config) { keyed_list::put_first(config.hooks, hook); });
}

QCoro::Task<core::Result<EventHooksConfig>> delete_event_hook(std::string hookId) {
  return file().change(
      [id = std::move(hookId)](EventHooksConfig& config) { keyed_list::remove_all(config.hooks, id); });
}

QCoro::Task<core::Result<EventHooksConfig>> toggle_event_hook(std::string hookId, bool enabled) {
  return file().change([id = std::move(hookId), enabled](EventHooksConfig& config) {
    keyed_list::set_enabled_first(config.hooks, id, enabled);
  });
}

}  // namespace event_hooks
