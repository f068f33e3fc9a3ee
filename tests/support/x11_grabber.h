#pragma once
// Another X client that holds a key with any modifiers, as a program that took a chord would.
#include <memory>

namespace testing_support {

class X11KeyHolder {
 public:
  // keysym: an X keysym such as XK_t; fails (null) without an X display.
  static std::unique_ptr<X11KeyHolder> hold(unsigned long keysym);
  ~X11KeyHolder();

 private:
  void* display_ = nullptr;
};

}  // namespace testing_support
