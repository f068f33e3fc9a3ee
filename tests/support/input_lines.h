#pragma once
// Standard input read line by line on the event loop, for the test processes a driver runs over
// a pipe. When it ends (the driver closed it, or went away) the application quits.
#include <QSocketNotifier>

#include <functional>
#include <string>

namespace testing_support {

class InputLines {
 public:
  explicit InputLines(std::function<void(const std::string&)> onLine);

 private:
  void read();

  QSocketNotifier notifier_;
  std::function<void(const std::string&)> onLine_;
  std::string pending_;
};

}  // namespace testing_support
