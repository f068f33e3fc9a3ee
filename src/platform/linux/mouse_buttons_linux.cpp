// Mouse buttons on X11: XInput 2 raw button events selected on the root window for every master
// device. Raw events are copies sent beside the normal delivery, so nothing is grabbed and every
// application still gets its clicks.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/mouse_buttons.h"

namespace platform {
namespace {

// X numbers the middle button 2, the wheel 4 to 7 and the side buttons 8 and 9.
int buttonFromX(int detail) {
  switch (detail) {
    case 2:
      return 3;
    case 8:
      return 4;
    case 9:
      return 5;
    default:
      return 0;
  }
}

class XInputWatch : public MouseButtonWatch {
 public:
  XInputWatch(Display* display, int opcode) : display_(display), opcode_(opcode) {}
  ~XInputWatch() override { XCloseDisplay(display_); }

  bool pump(std::chrono::milliseconds slice, const Sink& sink) override {
    if (!XPending(display_)) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      int ready = poll(&fd, 1, int(slice.count()));
      if (ready < 0) return errno == EINTR;
      if (fd.revents & (POLLHUP | POLLERR)) return false;
    }
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie)) continue;
      if (cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) {
        auto* raw = static_cast<XIRawEvent*>(cookie->data);
        if (int button = buttonFromX(raw->detail)) sink(MouseButtonEvent{button, cookie->evtype == XI_RawButtonPress});
      }
      XFreeEventData(display_, cookie);
    }
    return true;
  }

 private:
  Display* display_;
  int opcode_;
};

}  // namespace

core::Result<std::unique_ptr<MouseButtonWatch>> openMouseButtonWatch() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return core::fail("no X display (DISPLAY is not set)");
  Display* display = XOpenDisplay(name);
  if (!display) return core::fail(fmt::format("cannot open the X display {}", name));
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
    XCloseDisplay(display);
    return core::fail("the X server has no XInput extension");
  }
  // Raw events reach the root window whatever grabs are active from version 2.1 on.
  int major = 2, minor = 1;
  if (XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    return core::fail(fmt::format("the X server offers XInput {}.{}, not 2.1", major, minor));
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  return std::unique_ptr<MouseButtonWatch>(new XInputWatch(display, opcode));
}

}  // namespace platform
