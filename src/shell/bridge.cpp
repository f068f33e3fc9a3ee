#include "shell/bridge.h"

#include <QPointer>

#include "core/lifecycle.h"
#include "core/logging.h"
#include "shell/events.h"
#include "shell/extensions.h"
#include "shell/windows.h"

namespace shell {

Bridge::Bridge(const Host& host, Extensions& extensions, AppWindow* window)
    : host_(host), extensions_(extensions), window_(window) {
  QPointer<Bridge> self(this);
  pageId_ = host_.events.addPage(window->label(), [self](const std::string& name, const std::string& payload) {
    if (self) Q_EMIT self->event(QString::fromStdString(name), QString::fromStdString(payload));
  });
}

Bridge::~Bridge() { host_.events.removePage(pageId_); }

void Bridge::invoke(int id, const QString& name, const QString& argsJson) {
  QPointer<Bridge> self(this);
  // The answer may come after the window is gone; then it is dropped.
  core::Completion complete = [self, id](core::Reply r) {
    if (self) Q_EMIT self->reply(id, r.ok, QString::fromStdString(r.json));
  };
  if (core::exitStarted()) return complete(core::errorReply("The application is exiting"));
  std::string command = name.toStdString();
  // The trace of calls, names only (arguments can hold secrets); off unless bridge=trace is set.
  static const auto trace = core::log("bridge");
  trace->trace("invoke {}", command);
  if (command.starts_with("plugin:")) return extensions_.dispatch(command, argsJson.toStdString(), window_, complete);
  host_.dispatch(std::move(command), argsJson.toStdString(), std::move(complete));
}

void Bridge::emitEvent(const QString& name, const QString& payloadJson) {
  if (core::exitStarted()) return;
  auto payload = core::json::parse(payloadJson.toStdString());
  host_.events.emitFromPage(name.toStdString(), payload ? std::move(*payload) : core::json::Json());
}

}  // namespace shell
