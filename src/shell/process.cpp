/*
 * Ends the program on a page's command, or ends it and starts it again. Both commands reply first
 * and then queue the exit on the event loop; a restart also sets a flag, which
 * relaunchIfRequested() reads later to start the new instance.
 */
#include "shell/process.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <atomic>

#include "core/logging.h"
#include "shell/extensions.h"

namespace shell {
namespace {
std::atomic<bool> restartPending{false};

// The reply goes out before the loop ends, so the page's call settles.
void quitSoon(int code) {
  QTimer::singleShot(0, [code] { QCoreApplication::exit(code); });
}
}  // namespace

void requestRestart() {
  restartPending = true;
  quitSoon(0);
}

bool restartRequested() { return restartPending; }

void relaunchIfRequested() {
  if (!restartPending) return;
  const auto program = QCoreApplication::applicationFilePath();
  // mid(1) drops the program's own name, which startDetached() supplies itself.
  if (!QProcess::startDetached(program, QCoreApplication::arguments().mid(1)))
    core::log("app")->error("Could not restart {}", program.toStdString());
}

void addProcess(Extensions& extensions) {
  extensions.add("plugin:process|exit", [](const core::json::Json& args, AppWindow*, core::Completion complete) {
    int code = 0;
    // A missing or null `code` means 0; a value that does not read as an int gets an error reply
    // and the program keeps running.
    if (auto it = args.find("code"); it != args.end() && !it->is_null()) {
      auto read = core::json::read<int>(*it);
      if (!read)
        return complete(core::errorReply(fmt::format("invalid args `code` for command `exit`: {}", read.error())));
      code = *read;
    }
    complete(core::okReply(nullptr));
    quitSoon(code);
  });
  extensions.add("plugin:process|restart", [](const core::json::Json&, AppWindow*, core::Completion complete) {
    complete(core::okReply(nullptr));
    requestRestart();
  });
}

}  // namespace shell
