#include "support/x11_grabber.h"

#include <X11/Xlib.h>

namespace testing_support {

std::unique_ptr<X11KeyHolder> X11KeyHolder::hold(unsigned long keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  const KeyCode code = XKeysymToKeycode(display, keysym);
  XGrabKey(display, code, AnyModifier, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::unique_ptr<X11KeyHolder> holder(new X11KeyHolder);
  holder->display_ = display;
  return holder;
}

X11KeyHolder::~X11KeyHolder() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace testing_support
