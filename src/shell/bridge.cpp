#include "shell/bridge.h"

#include <QPointer>

#include "app/core.h"
#include "core/logging.h"
#include "shell/extensions.h"
#include "shell/windows.h"

namespace shell {

Bridge::Bridge(app::Core& core, Extensions& extensions, AppWindow* window)
    : core_(core), extensions_(extensions), window_(window) {
  QPointer<Bridge> self(this);
  pageId_ = core_.events.addPage(window->label(), [self](const std::string& name, const std::string& payload) {
    if (self) Q_EMIT self->event(QString::fromStdString(name), QString::fromStdString(payload));
  });
}

Bridge::~Bridge() { core_.events.removePage(pageId_); }

void Bridge::invoke(int id, const QString& name, const QString& argsJson) {
  QPointer<Bridge> self(this);
  // The answer may come after the window is gone; then it is dropped.
  app::Completion complete = [self, id](app::Reply r) {
    if (self) Q_EMIT self->reply(id, r.ok, QString::fromStdString(r.json));
  };
  if (app::exitStarted()) return complete(app::errorReply("The application is exiting"));
  std::string command = name.toStdString();
  // The trace of calls, names only (arguments can hold secrets); off unless bridge=trace is set.
  static const auto trace = core::log("bridge");
  trace->trace("invoke {}", command);
  if (command.starts_with("plugin:")) return extensions_.dispatch(command, argsJson.toStdString(), window_, complete);
  core_.invoke(std::move(command), argsJson.toStdString(), std::move(complete));
}

void Bridge::emitEvent(const QString& name, const QString& payloadJson) {
  if (app::exitStarted()) return;
  auto payload = core::json::parse(payloadJson.toStdString());
  core_.events.emitFromPage(name.toStdString(), payload ? std::move(*payload) : core::json::Json());
}

}  // namespace shell
