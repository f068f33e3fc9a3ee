#pragma once
// The page's side of the web channel: one bridge object per view. The page calls invoke(id, name,
// argsJson); the back end answers once with reply(id, ok, json). Events reach the page as
// event(name, payloadJson).
#include <QObject>
#include <QString>

namespace app {
class Core;
}

namespace shell {

class AppWindow;
class Extensions;

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(app::Core& core, Extensions& extensions, AppWindow* window);
  ~Bridge() override;

  Q_INVOKABLE void invoke(int id, const QString& name, const QString& argsJson);
  Q_INVOKABLE void emitEvent(const QString& name, const QString& payloadJson);

 Q_SIGNALS:
  void reply(int id, bool ok, const QString& json);
  void event(const QString& name, const QString& payloadJson);

 private:
  app::Core& core_;
  Extensions& extensions_;
  AppWindow* window_;
  int pageId_ = 0;
};

}  // namespace shell
