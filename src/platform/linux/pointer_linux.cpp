#include "platform/pointer.h"

#include <X11/Xlib.h>

#include <mutex>

namespace platform {
namespace {

// A connection of this layer's own, opened on first use and kept: Xlib connections are not
// shared between threads without a lock, and the toolkit's own connection is not ours to lock.
struct PointerDisplay {
  std::mutex mutex;
  Display* display = nullptr;
  bool tried = false;
};

PointerDisplay& pointerDisplay() {
  static PointerDisplay shared;
  return shared;
}

}  // namespace

PointerPosition pointer_position() {
  auto& shared = pointerDisplay();
  std::lock_guard lock(shared.mutex);
  if (!shared.tried) {
    shared.tried = true;
    shared.display = XOpenDisplay(nullptr);
  }
  if (!shared.display) return {};
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  if (!XQueryPointer(shared.display, DefaultRootWindow(shared.display), &root, &child, &rootX, &rootY, &winX, &winY,
                     &mask))
    return {};  // the pointer is on another screen of this display
  return {static_cast<double>(rootX), static_cast<double>(rootY)};
}

}  // namespace platform
