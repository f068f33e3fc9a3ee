#pragma once
// Focus mode's back end: the global hotkey that brings the main window forward and tells the page
// to open or close its Focus Mode overlay, and the hook that follows the page closing it.
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "shell/global_shortcuts.h"

namespace app {
struct Handle;
}

namespace focus_mode {

// The window operations focus mode needs; none of them can stop the toggle.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual bool isMinimized() = 0;
  virtual bool hasFocus() = 0;
  virtual void show() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
};
// Looks up window "main"; null when there is none.
using MainWindowLookup = std::function<std::unique_ptr<MainWindow>()>;

// The default chord when the saved text cannot be read: Command, Shift, T.
shell::Shortcut default_shortcut();

// The extension-wide handler: every registered chord's press and release, on the main thread.
void on_global_shortcut(app::Handle& handle, const MainWindowLookup& lookup, const shell::Shortcut& shortcut,
                        shell::ShortcutState state);
// The focus hotkey was pressed.
void toggle(app::Handle& handle, const MainWindowLookup& lookup);
// The page closed its overlay ("focus-mode-ui-closed").
void on_ui_closed(app::Handle& handle, const MainWindowLookup& lookup);

// The setup hook's shortcut steps, given the saved hotkey text: adds the global-shortcut
// extension with the handler above and points the handle at it, registers the focus hotkey
// (a refusal is only logged), and listens for "focus-mode-ui-closed". Fails only when the
// extension cannot be added.
core::Result<std::unique_ptr<shell::GlobalShortcuts>> install(app::Handle& handle, const std::string& hotkeyText,
                                                              MainWindowLookup lookup,
                                                              shell::GlobalShortcuts::BackendFactory factory = {});

}  // namespace focus_mode
