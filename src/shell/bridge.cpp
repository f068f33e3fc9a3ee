#include "shell/bridge.h"

#include <QPointer>

#include "core/lifecycle.h"
#include "core/logging.h"
#include "shell/events.h"
#include "shell/extensions.h"
#include "shell/windows.h"

namespace shell {
namespace {

// Far above what any command takes; refused before anything reads it.
constexpr qsizetype kMaxArgumentBytes = 16 * 1024 * 1024;

}  // namespace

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
  // A UTF-16 unit is at least one byte of UTF-8, so most oversized texts are refused unconverted.
  const auto tooLarge = [&] {
    return complete(core::errorReply(fmt::format("The arguments of {} are larger than 16 MiB", command)));
  };
  if (argsJson.size() > kMaxArgumentBytes) return tooLarge();
  std::string args = argsJson.toStdString();
  if (static_cast<qsizetype>(args.size()) > kMaxArgumentBytes) return tooLarge();
  // The trace of calls, names only (arguments can hold secrets); off unless bridge=trace is set.
  static const auto trace = core::log("bridge");
  trace->trace("invoke {}", command);
  if (command.starts_with("plugin:")) return extensions_.dispatch(command, args, window_, complete);
  host_.dispatch(std::move(command), args, std::move(complete));
}

void Bridge::emitEvent(const QString& name, const QString& payloadJson) {
  if (core::exitStarted()) return;
  auto payload = core::json::parse(payloadJson.toStdString());
  host_.events.emitFromPage(name.toStdString(), payload ? std::move(*payload) : core::json::Json());
}

}  // namespace shell
