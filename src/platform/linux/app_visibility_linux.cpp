// The other programs' windows on X11: the window manager's client list (_NET_CLIENT_LIST) with
// each window's process (_NET_WM_PID), type and state; hiding iconifies through the manager,
// restoring maps and raises.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/app_visibility.h"
#include "platform/linux/x_error_trap.h"

namespace platform::app_visibility {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

core::Result<DisplayPtr> openDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return core::fail(core::ErrorKind::NotConnected, "no X display (DISPLAY is not set)");
  DisplayPtr display(XOpenDisplay(name), XCloseDisplay);
  if (!display) return core::fail(core::ErrorKind::NotConnected, fmt::format("cannot open the X display {}", name));
  return display;
}

// A property as a list of 32-bit items (atoms, windows, cardinals); nullopt when it is missing.
std::optional<std::vector<unsigned long>> listProperty(Display* d, Window w, const char* name, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(d, name, False);
  if (XGetWindowProperty(d, w, property, 0, 1L << 20, False, type, &actualType, &format, &count, &after, &data) !=
          Success ||
      actualType != type || format != 32) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands 32-bit items back as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> out(items, items + count);
  XFree(data);
  return out;
}

bool has(const std::optional<std::vector<unsigned long>>& list, Atom atom) {
  return list && std::find(list->begin(), list->end(), atom) != list->end();
}

bool isHidden(Display* d, Window w) {
  if (has(listProperty(d, w, "_NET_WM_STATE", XA_ATOM), XInternAtom(d, "_NET_WM_STATE_HIDDEN", False))) return true;
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  const auto state = listProperty(d, w, "WM_STATE", wmState);
  return state && !state->empty() && state->front() == IconicState;
}

bool isDesktopOrPanel(Display* d, Window w) {
  const auto types = listProperty(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  return has(types, XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False)) ||
         has(types, XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False));
}

bool isOurs(Display* d, Window w) {
  const auto pid = listProperty(d, w, "_NET_WM_PID", XA_CARDINAL);
  return pid && !pid->empty() && pid->front() == static_cast<unsigned long>(getpid());
}

// Runs `act` on each listed client window; a window that closed meanwhile is passed over.
template <class Act>
core::Result<> forEachClient(Act&& act) {
  auto display = openDisplay();
  if (!display) return core::fail(display.error());
  Display* d = display->get();
  const auto clients = listProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW);
  if (!clients)
    return core::fail(core::ErrorKind::NotConnected, "no window manager lists the windows (_NET_CLIENT_LIST)");
  x11::checked(d, [&] {
    for (unsigned long w : *clients) act(d, static_cast<Window>(w));
  });
  return {};
}

}  // namespace

core::Result<> hideOtherApps() {
  return forEachClient([](Display* d, Window w) {
    if (isOurs(d, w) || isDesktopOrPanel(d, w) || isHidden(d, w)) return;
    XIconifyWindow(d, w, DefaultScreen(d));
  });
}

core::Result<> restoreAllApps() {
  return forEachClient([](Display* d, Window w) {
    if (isHidden(d, w)) XMapRaised(d, w);
  });
}

}  // namespace platform::app_visibility
