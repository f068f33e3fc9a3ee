/*
 * Maps a small X window, focuses it and starts a thread that reads the clipboard at each
 * Control+V. A key press only sends a conversion request; the text arrives later as a
 * SelectionNotify event and is then appended to the pastes. Once started, the thread alone uses
 * the display connection until the destructor has joined it, and the mutex guards the two lists it
 * shares with callers.
 */
#include "support/x11_paste_target.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

namespace testing_support {

std::unique_ptr<X11PasteTarget> X11PasteTarget::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  // X refuses the focus to a window that is not viewable yet, so the map has to be confirmed
  // first.
  for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  std::unique_ptr<X11PasteTarget> target(new X11PasteTarget);
  target->display_ = display;
  target->window_ = window;
  target->thread_ = std::thread([t = target.get()] { t->loop(); });
  return target;
}

X11PasteTarget::~X11PasteTarget() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  XCloseDisplay(static_cast<Display*>(display_));
}

void X11PasteTarget::focus() {
  // From the test's thread, on a connection of its own: the loop's connection is its alone.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  // Window ids hold across the whole server, so a second connection can name this window.
  XSetInputFocus(display, window_, RevertToParent, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

std::vector<std::string> X11PasteTarget::pastes() {
  std::lock_guard lk(mutex_);
  return pastes_;
}

std::vector<std::chrono::steady_clock::time_point> X11PasteTarget::pasteKeyTimes() {
  std::lock_guard lk(mutex_);
  return keyTimes_;
}

void X11PasteTarget::loop() {
  auto* display = static_cast<Display*>(display_);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom into = XInternAtom(display, "PASTED", False);
  while (!stop_) {
    // Xlib may already have queued events that poll cannot see, so XPending is asked first. The 50
    // ms limit lets stop_ be noticed on an idle connection.
    if (!XPending(display)) {
      pollfd ready{ConnectionNumber(display), POLLIN, 0};
      ::poll(&ready, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) {
      if (XLookupKeysym(&event.xkey, 0) == XK_v && (event.xkey.state & ControlMask)) {
        {
          std::lock_guard lk(mutex_);
          keyTimes_.push_back(std::chrono::steady_clock::now());
        }
        XConvertSelection(display, clipboard, utf8, into, window_, event.xkey.time);
      }
    } else if (event.type == SelectionNotify) {
      // Stays as it is when the clipboard has no owner or its owner refuses UTF-8.
      std::string text = "<nothing>";
      if (event.xselection.property != None) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window_, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) {
          text.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
        }
      }
      std::lock_guard lk(mutex_);
      pastes_.push_back(std::move(text));
    }
  }
}

}  // namespace testing_support
