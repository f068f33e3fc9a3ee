#pragma once
// System-wide presses and releases of the extra mouse buttons (middle, back, forward), watched
// without taking them: the button keeps its effect in every application.
#include <chrono>
#include <functional>
#include <memory>

#include "core/result.h"

namespace platform {

// Buttons counted from 1 as people name them: 1 left, 2 right, 3 middle, 4 back, 5 forward.
// Only 3, 4 and 5 are ever reported; left and right clicks and the wheel are not watched.
struct MouseButtonEvent {
  int button = 0;
  bool down = false;
};

class MouseButtonWatch {
 public:
  using Sink = std::function<void(const MouseButtonEvent&)>;
  virtual ~MouseButtonWatch() = default;
  // Waits at most `slice` for button events and hands each to `sink`, in order, on the calling
  // thread. False once the connection to the input system is lost.
  virtual bool pump(std::chrono::milliseconds slice, const Sink& sink) = 0;
};

// A watch on a connection of its own, used by one thread at a time. Fails with the reason when
// the input system offers no such watch (on Linux: no X display, or no XInput 2).
core::Result<std::unique_ptr<MouseButtonWatch>> openMouseButtonWatch();

}  // namespace platform
