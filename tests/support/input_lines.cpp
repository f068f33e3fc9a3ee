#include "support/input_lines.h"

#include <QCoreApplication>

#include <unistd.h>

namespace testing_support {

InputLines::InputLines(std::function<void(const std::string&)> onLine)
    : notifier_(STDIN_FILENO, QSocketNotifier::Read), onLine_(std::move(onLine)) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { read(); });
}

void InputLines::read() {
  char buf[4096];
  auto n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    notifier_.setEnabled(false);
    QCoreApplication::quit();
    return;
  }
  pending_.append(buf, static_cast<size_t>(n));
  for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    onLine_(line);
  }
}

}  // namespace testing_support
