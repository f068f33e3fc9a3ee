#pragma once
// The global-shortcut extension: registered chords, each with an optional handler of its own,
// and one handler for the whole extension that sees every press and release after the chord's
// own handler. Handlers run on the main thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/global_shortcuts.h"

namespace shell {

class EventBus;
class Extensions;

using Shortcut = platform::Shortcut;
using ShortcutState = platform::ShortcutState;

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Shortcut&, ShortcutState)>;
  using BackendFactory =
      std::function<core::Result<std::unique_ptr<platform::ShortcutBackend>>(platform::ShortcutBackend::Callback)>;

  // Opens the platform's backend (or the given one, for tests). Fails when the system offers no
  // global shortcuts (on Linux: no X display).
  static core::Result<std::unique_ptr<GlobalShortcuts>> create(Handler pluginHandler, BackendFactory factory = {});
  ~GlobalShortcuts();

  // Main thread. Fails with the system's reason when the chord is taken, or when it is already
  // registered here.
  core::Result<> registerShortcut(const Shortcut& shortcut, Handler own = {});
  core::Result<> unregisterShortcut(const Shortcut& shortcut);
  bool isRegistered(const Shortcut& shortcut) const;

 private:
  struct Entry {
    Shortcut shortcut;
    Handler own;
  };
  struct Table {
    std::mutex mutex;
    std::vector<Entry> entries;
    Handler plugin;
  };

  explicit GlobalShortcuts(std::shared_ptr<Table> table) : table_(std::move(table)) {}
  static void deliver(const std::weak_ptr<Table>& table, const Shortcut& shortcut, ShortcutState state);

  std::shared_ptr<Table> table_;
  std::unique_ptr<platform::ShortcutBackend> backend_;
};

// The page's operations: "plugin:global-shortcut|register" {shortcut}, "|unregister" {shortcut},
// "|is_registered" {shortcut}, with the shortcut as a hotkey text. A chord that the page
// registered reports itself with the event "global-shortcut" {shortcut, state: "Pressed" |
// "Released"} to every window.
using HotkeyParser = std::function<std::optional<Shortcut>(const std::string&)>;
void addGlobalShortcutOps(Extensions& extensions, GlobalShortcuts& shortcuts, EventBus& events, HotkeyParser parse);

}  // namespace shell
