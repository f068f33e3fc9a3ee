#pragma once
// The page's side of the web channel: one bridge object per view. The page calls invoke(id, name,
// argsJson); the back end answers once with reply(id, ok, json). Events reach the page as
// event(name, payloadJson).
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

#include "core/registry.h"

namespace shell {

class AppWindow;
class EventBus;
class Extensions;

// What the shell needs of the program it carries: one way to run a page's command (its name and
// its arguments' JSON text), and the event bus the pages join.
struct Host {
  std::function<void(std::string name, std::string_view argsJson, core::Completion complete)> dispatch;
  EventBus& events;
};

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(const Host& host, Extensions& extensions, AppWindow* window);
  ~Bridge() override;

  Q_INVOKABLE void invoke(int id, const QString& name, const QString& argsJson);
  Q_INVOKABLE void emitEvent(const QString& name, const QString& payloadJson);

 Q_SIGNALS:
  void reply(int id, bool ok, const QString& json);
  void event(const QString& name, const QString& payloadJson);

 private:
  const Host& host_;
  Extensions& extensions_;
  AppWindow* window_;
  int pageId_ = 0;
};

}  // namespace shell
