#pragma once
// Standard input read line by line on the event loop, for the test processes a driver runs over
// a pipe. When it ends (the driver closed it, or went away) the application quits.
#include <QSocketNotifier>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

// Bytes in, whole lines out (without their '\n'), in linear time: each byte is searched once,
// however long the line it belongs to, and the rest of a line is moved to the front once per feed,
// however many lines came before it.
class LineBuffer {
 public:
  void feed(std::string_view bytes, const std::function<void(const std::string&)>& onLine) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (auto nl = pending_.find('\n', scanned_); nl != std::string::npos; nl = pending_.find('\n', start)) {
      onLine(pending_.substr(start, nl - start));
      start = nl + 1;
    }
    pending_.erase(0, start);
    scanned_ = pending_.size();
  }

 private:
  std::string pending_;
  std::size_t scanned_ = 0;  // the bytes at the front of pending_ that hold no '\n'
};

class InputLines {
 public:
  explicit InputLines(std::function<void(const std::string&)> onLine);

 private:
  void read();

  QSocketNotifier notifier_;
  std::function<void(const std::string&)> onLine_;
  LineBuffer lines_;
};

}  // namespace testing_support
