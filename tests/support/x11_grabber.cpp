#include "support/x11_grabber.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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

std::unique_ptr<X11ServerHold> X11ServerHold::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  // The program before this one on the server may have just closed the last connection, and a
  // connection made during the reset that follows is dropped; the next one after it goes through.
  Display* display = nullptr;
  for (int attempt = 0; attempt < 10 && !display; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    display = XOpenDisplay(name);
  }
  if (!display) return nullptr;
  std::unique_ptr<X11ServerHold> hold(new X11ServerHold);
  hold->display_ = display;
  return hold;
}

X11ServerHold::~X11ServerHold() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace testing_support
