#include "platform/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

constexpr int kMostDisplays = 16;

}  // namespace

// A connection of the reader's own, opened on first use and kept while the reader lives: Xlib
// connections are not shared between threads without a lock, and the toolkit's own connection is
// not ours to lock.
struct PointerReader::Connection {
  std::mutex mutex;
  Display* display = nullptr;
  bool tried = false;
  bool monitors = false;  // the server speaks RandR 1.5
};

namespace {

using PointerDisplay = PointerReader::Connection;

// With the lock held.
Display* connected(PointerDisplay& shared) {
  if (!shared.tried) {
    shared.tried = true;
    shared.display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    shared.monitors = shared.display && XRRQueryExtension(shared.display, &event, &error) &&
                      XRRQueryVersion(shared.display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
  }
  return shared.display;
}

std::optional<PointerPosition> queryPointer(Display* display) {
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
    return std::nullopt;  // the pointer is on another screen of this display
  return PointerPosition{static_cast<double>(rootX), static_cast<double>(rootY)};
}

// The monitors in the server's order; the primary one is the main display, else the first. A
// server without RandR 1.5 has the root window as its one display.
std::vector<DisplayBounds> monitors(Display* display, bool randr15) {
  std::vector<DisplayBounds> list;
  const Window root = DefaultRootWindow(display);
  if (randr15) {
    int count = 0;
    if (XRRMonitorInfo* infos = XRRGetMonitors(display, root, True, &count)) {
      for (int i = 0; i < std::min(count, kMostDisplays); ++i) {
        const auto& m = infos[i];
        list.push_back({static_cast<std::uint64_t>(m.name), static_cast<double>(m.x), static_cast<double>(m.y),
                        static_cast<double>(m.width), static_cast<double>(m.height), m.primary != 0});
      }
      XRRFreeMonitors(infos);
    }
  }
  if (list.empty()) {
    const int screen = DefaultScreen(display);
    list.push_back({static_cast<std::uint64_t>(root), 0, 0, static_cast<double>(DisplayWidth(display, screen)),
                    static_cast<double>(DisplayHeight(display, screen)), true});
  }
  auto main = std::find_if(list.begin(), list.end(), [](const DisplayBounds& d) { return d.main; });
  for (auto& d : list) d.main = false;
  (main != list.end() ? *main : list.front()).main = true;
  return list;
}

}  // namespace

PointerReader::PointerReader() : connection_(std::make_unique<Connection>()) {}

PointerReader::~PointerReader() {
  if (connection_->display) XCloseDisplay(connection_->display);
}

PointerPosition PointerReader::position() {
  auto& shared = *connection_;
  std::lock_guard lock(shared.mutex);
  Display* display = connected(shared);
  if (!display) return {};
  return queryPointer(display).value_or(PointerPosition{});
}

std::optional<Desktop> PointerReader::desktop() {
  auto& shared = *connection_;
  std::lock_guard lock(shared.mutex);
  Display* display = connected(shared);
  if (!display) return std::nullopt;
  auto pointer = queryPointer(display);
  if (!pointer) return std::nullopt;
  return Desktop{*pointer, monitors(display, shared.monitors)};
}

void PointerReader::reopen() {
  auto& shared = *connection_;
  std::lock_guard lock(shared.mutex);
  if (shared.display) XCloseDisplay(shared.display);
  shared.display = nullptr;
  shared.tried = false;
}

}  // namespace platform
