/*
 * Keeps a table of registered chords beside the platform backend's grabs and carries the backend's
 * reports to their handlers. A report is posted to the main thread, looked up in the table there,
 * and passed to the chord's handler and then the extension's. The table is shared, so posted
 * reports can hold it weakly and notice when the extension has ended. The page's operations parse
 * a hotkey text into a chord and call the same methods.
 */
#include "shell/global_shortcuts.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/async.h"
#include "shell/events.h"
#include "shell/extensions.h"

namespace shell {

using core::json::Json;

core::Result<std::unique_ptr<GlobalShortcuts>> GlobalShortcuts::create(Handler pluginHandler, BackendFactory factory) {
  auto table = std::make_shared<Table>();
  table->plugin = std::move(pluginHandler);
  // The backend keeps the callback, so a strong pointer there would tie the table's life to the
  // backend and to reports still posted.
  std::weak_ptr<Table> weak = table;
  // The backend reports on its own thread; handlers run on the main thread, and a report that
  // arrives after the extension is gone is dropped.
  auto callback = [weak](const Shortcut& shortcut, ShortcutState state) {
    // Captured by value, because the task runs after the callback has returned.
    core::post([weak, shortcut, state] { deliver(weak, shortcut, state); });
  };
  auto backend = factory ? factory(std::move(callback)) : platform::openShortcutBackend(std::move(callback));
  // Nothing has been grabbed yet; the table simply goes with this scope.
  if (!backend) return core::fail(backend.error());
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<GlobalShortcuts> made(new GlobalShortcuts(std::move(table)));
  made->backend_ = std::move(*backend);
  return made;
}

// Ends the source of reports before the table is released; those already posted then find their
// weak pointer expired.
GlobalShortcuts::~GlobalShortcuts() { backend_.reset(); }

void GlobalShortcuts::deliver(const std::weak_ptr<Table>& weak, const Shortcut& shortcut, ShortcutState state) {
  // Holds the table until this call ends, even if a handler destroys the extension.
  auto table = weak.lock();
  if (!table) return;
  Handler own, plugin;
  {
    std::lock_guard lk(table->mutex);
    auto it = std::find_if(table->entries.begin(), table->entries.end(),
                           [&](const Entry& e) { return e.shortcut == shortcut; });
    if (it == table->entries.end()) return;  // unregistered meanwhile
    // Copied, since a handler that unregisters its own chord erases the entry it was called from.
    own = it->own;
    plugin = table->plugin;
  }
  // Called without the table locked, so a handler may register or unregister chords itself.
  if (own) own(shortcut, state);
  if (plugin) plugin(shortcut, state);
}

core::Result<> GlobalShortcuts::registerShortcut(const Shortcut& shortcut, Handler own) {
  // This check and the insertion below lock separately; calling from the main thread alone is what
  // keeps a chord from being entered twice.
  if (isRegistered(shortcut)) return core::fail(fmt::format("{} is already registered", shortcut.describe()));
  // Grabbed first, so a refusal leaves the table unchanged. A press that comes before the entry is
  // stored is not lost: its delivery is posted to the main thread, which is busy here.
  if (auto grabbed = backend_->grab(shortcut); !grabbed) return grabbed;
  std::lock_guard lk(table_->mutex);
  table_->entries.push_back({shortcut, std::move(own)});
  return {};
}

core::Result<> GlobalShortcuts::unregisterShortcut(const Shortcut& shortcut) {
  {
    std::lock_guard lk(table_->mutex);
    auto it = std::find_if(table_->entries.begin(), table_->entries.end(),
                           [&](const Entry& e) { return e.shortcut == shortcut; });
    if (it == table_->entries.end()) return core::fail(fmt::format("{} is not registered", shortcut.describe()));
    // Erased before the ungrab, so reports already posted find no entry and are dropped. If the
    // ungrab then fails, its error is returned with the entry already gone.
    table_->entries.erase(it);
  }
  return backend_->ungrab(shortcut);
}

bool GlobalShortcuts::isRegistered(const Shortcut& shortcut) const {
  std::lock_guard lk(table_->mutex);
  return std::any_of(table_->entries.begin(), table_->entries.end(),
                     [&](const Entry& e) { return e.shortcut == shortcut; });
}

// The handlers stored in the extensions hold references to the shortcuts and the bus, so both must
// outlive any dispatch to them.
void addGlobalShortcutOps(Extensions& extensions, GlobalShortcuts& shortcuts, EventBus& events, HotkeyParser parse) {
  // Reads the page's hotkey text; the reply carries the reason when there is none.
  auto chord = [parse](const Json& args) -> core::Result<std::pair<std::string, Shortcut>> {
    auto it = args.find("shortcut");
    // A value that is not a string is reported as missing too.
    if (it == args.end() || !it->is_string()) return core::fail("missing field `shortcut`");
    auto text = it->get<std::string>();
    auto parsed = parse(text);
    if (!parsed) return core::fail(fmt::format("Could not parse hotkey '{}'", text));
    return std::pair{text, *parsed};
  };
  extensions.add("plugin:global-shortcut|register", [&shortcuts, &events, chord](const Json& args, AppWindow*,
                                                                                 core::Completion complete) {
    auto c = chord(args);
    if (!c) return complete(core::errorReply(c.error()));
    auto text = c->first;
    // Keeps the page's own text for the event, so the page can match it against what it
    // registered, however the parser reads it.
    auto done = shortcuts.registerShortcut(c->second, [&events, text](const Shortcut&, ShortcutState state) {
      events.emit("global-shortcut",
                  Json{{"shortcut", text}, {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}});
    });
    complete(done ? core::okReply(nullptr) : core::errorReply(done.error()));
  });
  extensions.add("plugin:global-shortcut|unregister",
                 [&shortcuts, chord](const Json& args, AppWindow*, core::Completion complete) {
                   auto c = chord(args);
                   if (!c) return complete(core::errorReply(c.error()));
                   // Matches by parsed chord, not by text: another spelling that parses to an
                   // equal chord unregisters it as well.
                   auto done = shortcuts.unregisterShortcut(c->second);
                   complete(done ? core::okReply(nullptr) : core::errorReply(done.error()));
                 });
  extensions.add("plugin:global-shortcut|is_registered",
                 [&shortcuts, chord](const Json& args, AppWindow*, core::Completion complete) {
                   auto c = chord(args);
                   // A text that does not parse is an error here, not an answer of false.
                   if (!c) return complete(core::errorReply(c.error()));
                   complete(core::okReply(Json(shortcuts.isRegistered(c->second))));
                 });
}

}  // namespace shell
