#pragma once
// Another X client's window that takes the keyboard focus and, at each Control+V, reads the
// CLIPBOARD as UTF-8 text the way an editor pastes it, recording what it got.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class X11PasteTarget {
 public:
  // Null without an X display.
  static std::unique_ptr<X11PasteTarget> open();
  ~X11PasteTarget();

  // Takes the keyboard focus again (after another window took it).
  void focus();
  // What each Control+V found on the clipboard, in order.
  std::vector<std::string> pastes();
  // When each Control+V reached the window.
  std::vector<std::chrono::steady_clock::time_point> pasteKeyTimes();

 private:
  X11PasteTarget() = default;
  void loop();

  void* display_ = nullptr;
  unsigned long window_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> pastes_;
  std::vector<std::chrono::steady_clock::time_point> keyTimes_;
};

}  // namespace testing_support
