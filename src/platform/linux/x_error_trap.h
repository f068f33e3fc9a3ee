#pragma once
// Runs Xlib requests and answers the first X error they caused (0: none) instead of letting
// Xlib's default handler end the process. Xlib's error handler is process-wide, so the trap is
// set only around one batch of requests and passes errors of other displays on.
#include <X11/Xlib.h>

#include <mutex>

namespace platform::x11 {

struct ErrorTrap {
  static inline std::mutex mutex;
  static inline Display* display = nullptr;
  static inline int code = 0;
  static inline XErrorHandler previous = nullptr;

  static int handler(Display* d, XErrorEvent* e) {
    if (d == display) {
      if (!code) code = e->error_code;
      return 0;
    }
    return previous ? previous(d, e) : 0;
  }
};

// Runs the requests, waits for the server's answer and gives the first error code.
template <class Fn>
int checked(Display* display, Fn&& fn) {
  std::lock_guard lk(ErrorTrap::mutex);
  ErrorTrap::display = display;
  ErrorTrap::code = 0;
  ErrorTrap::previous = XSetErrorHandler(&ErrorTrap::handler);
  fn();
  XSync(display, False);
  XSetErrorHandler(ErrorTrap::previous);
  ErrorTrap::display = nullptr;
  return ErrorTrap::code;
}

}  // namespace platform::x11
