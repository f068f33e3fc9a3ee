// The paste keystroke on X11: Control+V faked through the XTest extension on a connection of our
// own, so no other thread's use of Xlib is involved.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "platform/paste.h"

namespace platform::paste {

const char* mechanism() { return "XTest"; }

core::Result<> sendPasteKeystroke() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return core::fail(core::ErrorKind::NotConnected, "no X display (DISPLAY is not set)");
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(name), XCloseDisplay);
  if (!display) return core::fail(core::ErrorKind::NotConnected, fmt::format("cannot open the X display {}", name));
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor))
    return core::fail(core::ErrorKind::NotConnected, "the X server has no XTest extension");
  const KeyCode control = XKeysymToKeycode(display.get(), XK_Control_L);
  const KeyCode v = XKeysymToKeycode(display.get(), XK_v);
  if (!control || !v) return core::fail(core::ErrorKind::NotConnected, "this keyboard has no Control or V key");
  const bool sent = XTestFakeKeyEvent(display.get(), control, True, CurrentTime) &&
                    XTestFakeKeyEvent(display.get(), v, True, CurrentTime) &&
                    XTestFakeKeyEvent(display.get(), v, False, CurrentTime) &&
                    XTestFakeKeyEvent(display.get(), control, False, CurrentTime);
  // Waits for the server to have taken the events before the connection closes.
  XSync(display.get(), False);
  if (!sent) return core::fail("the X server did not take the key events");
  return {};
}

}  // namespace platform::paste
