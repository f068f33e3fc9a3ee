/*
 * Each time standard input turns readable, one read hands its bytes to the line buffer, which
 * calls back per whole line.
 */
#include "support/input_lines.h"

#include <QCoreApplication>

#include <unistd.h>

namespace testing_support {

InputLines::InputLines(std::function<void(const std::string&)> onLine)
    : notifier_(STDIN_FILENO, QSocketNotifier::Read), onLine_(std::move(onLine)) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { read(); });
}

void InputLines::read() {
  char buf[65536];
  auto n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    // At end of input the descriptor stays readable, so an enabled notifier would keep firing.
    notifier_.setEnabled(false);
    QCoreApplication::quit();
    return;
  }
  lines_.feed(std::string_view(buf, static_cast<size_t>(n)), onLine_);
}

}  // namespace testing_support
