#pragma once
// Windows: one web view each, made by one factory from a description, from any thread.
#include <QPointer>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

class QWebEngineProfile;
class QWebChannel;

namespace shell {

class Bridge;
struct Host;
class Extensions;
class Windows;

struct WindowDesc {
  std::string label;
  std::string url;  // "app://corvuline/..." for the page, or a loopback server's page
  std::string title;
  int width = 800;
  int height = 600;
  int minWidth = 0;
  int minHeight = 0;
  std::optional<int> x, y;  // centred on the screen when absent
  bool visible = true;
  bool frameless = false;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool showWithoutFocus = false;
  bool clickThrough = false;
  // Pages outside the app's own origin get the bridge only when they call commands themselves.
  bool bridge = false;
};

class AppWindow : public QWebEngineView {
  Q_OBJECT
 public:
  AppWindow(const WindowDesc& desc, QWebEngineProfile* profile, const Host& host, Extensions& extensions,
            Windows* owner, std::function<void(AppWindow*)> onClosed);
  ~AppWindow() override;

  const std::string& label() const { return desc_.label; }
  const WindowDesc& desc() const { return desc_; }
  core::json::Json info() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  WindowDesc desc_;
  QWebChannel* channel_ = nullptr;
  Bridge* bridge_ = nullptr;
  std::function<void(AppWindow*)> onClosed_;
};

class Windows {
 public:
  Windows(QWebEngineProfile* profile, const Host& host, Extensions& extensions);
  ~Windows();

  // Creates the window on the main thread; safe from any thread.
  core::Result<> create(const WindowDesc& desc);
  AppWindow* find(const std::string& label) const;  // main thread only
  // Safe from any thread.
  void show(const std::string& label);
  void hide(const std::string& label);
  // Shown, no longer minimised, raised above the others and given the focus.
  void bringForward(const std::string& label);
  void close(const std::string& label);
  bool exists(const std::string& label) const;
  void closeAll();

  // Labels for windows the page opens itself.
  std::string nextPopupLabel();

 private:
  core::Result<> createOnMain(const WindowDesc& desc);

  QWebEngineProfile* profile_;
  const Host& host_;
  Extensions& extensions_;
  std::map<std::string, QPointer<AppWindow>> windows_;
  mutable std::mutex labelsMutex_;
  std::vector<std::string> labels_;
  int popups_ = 0;
};

// True for URLs of the app's own origin, app://corvuline/.
bool isAppOrigin(const QUrl& url);

}  // namespace shell
