#pragma once
// X clients of the tests' own beside the code under test.
#include <memory>

namespace testing_support {

// Another X client that holds a key with any modifiers, as a program that took a chord would.
class X11KeyHolder {
 public:
  // keysym: an X keysym such as XK_t; fails (null) without an X display.
  static std::unique_ptr<X11KeyHolder> hold(unsigned long keysym);
  ~X11KeyHolder();

 private:
  void* display_ = nullptr;
};

// A connection to the display of $DISPLAY kept open while a test program runs. An X server
// started without -noreset (Xvfb under xvfb-run) resets when its last client goes, and drops
// every client still setting up its connection then: a test that opens the display just after
// the one before closed its own would find XOpenDisplay failing. With this client always there,
// the server never resets while the program runs.
class X11ServerHold {
 public:
  // Null without DISPLAY or without a server there.
  static std::unique_ptr<X11ServerHold> open();
  ~X11ServerHold();

 private:
  void* display_ = nullptr;
};

}  // namespace testing_support
