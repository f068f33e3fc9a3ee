#pragma once
// System-wide keyboard shortcuts: a chord of modifiers and one physical key, grabbed from the
// operating system so that it reaches us whichever application has the keyboard focus.
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace platform {

enum Modifier : unsigned {
  Alt = 1u << 0,  // the Option key
  Control = 1u << 1,
  Shift = 1u << 2,
  Super = 1u << 3,  // the Command key
};

struct Shortcut {
  unsigned modifiers = 0;  // Modifier bits
  std::string key;         // W3C UI Events code value: "KeyA", "Digit1", "Space", "F5", ...

  bool has(Modifier m) const { return (modifiers & m) != 0; }
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
  // "Super+Shift+KeyT": modifiers in a fixed order, then the key.
  std::string describe() const;
};

enum class ShortcutState { Pressed, Released };

// The operating system's side. A held key is reported as one press and one release, whatever
// the key repeat. The callback runs on the backend's own thread.
class ShortcutBackend {
 public:
  using Callback = std::function<void(const Shortcut&, ShortcutState)>;
  virtual ~ShortcutBackend() = default;
  // Fails with a text when the key cannot be named on this keyboard or another program holds
  // the chord.
  virtual core::Result<> grab(const Shortcut& shortcut) = 0;
  virtual core::Result<> ungrab(const Shortcut& shortcut) = 0;
};

// Connects to the platform's input system (on Linux the X display named by DISPLAY).
core::Result<std::unique_ptr<ShortcutBackend>> openShortcutBackend(ShortcutBackend::Callback callback);

}  // namespace platform
