#pragma once
// Windows: one web view each, made by one factory from a description, from any thread.
#include <QPoint>
#include <QPointer>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/lifetime.h"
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
  bool visible = true;      // a hidden window still has its native window, placed and sized
  bool resizable = true;
  bool frameless = false;
  bool shadow = true;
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

// What features ask of the windows by label. Requests from other threads are posted to the main
// thread in the order they are made; tests put a stand-in that records them in its place.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  // Creates the window on the main thread; from another thread this waits for it.
  virtual core::Result<> create(const WindowDesc& desc) = 0;
  virtual bool exists(const std::string& label) const = 0;
  virtual void show(const std::string& label) = 0;
  virtual void hide(const std::string& label) = 0;
  // Shown, no longer minimised, raised above the others and given the focus.
  virtual void bringForward(const std::string& label) = 0;
  // Destroys the window; on the main thread at once, so exists() is false when this returns.
  virtual void close(const std::string& label) = 0;
  // The primary screen's width in logical points; nullopt without one. Main thread only.
  virtual std::optional<double> primaryScreenWidth() const = 0;
  // The window's outer top-left corner in global logical points. Main thread only.
  virtual std::optional<QPoint> outerPosition(const std::string& label) const = 0;
};

class Windows : public WindowOps {
 public:
  Windows(QWebEngineProfile* profile, const Host& host, Extensions& extensions);
  ~Windows() override;

  core::Result<> create(const WindowDesc& desc) override;
  AppWindow* find(const std::string& label) const;  // main thread only
  // Safe from any thread.
  void show(const std::string& label) override;
  void hide(const std::string& label) override;
  void bringForward(const std::string& label) override;
  void close(const std::string& label) override;
  bool exists(const std::string& label) const override;
  std::optional<double> primaryScreenWidth() const override;
  std::optional<QPoint> outerPosition(const std::string& label) const override;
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
  // What is posted to the event loop keeps this object through it: a call posted just before the
  // windows go finds them gone and does nothing.
  core::Lifetime lifetime_;
};

// True for URLs of the app's own origin, app://corvuline/.
bool isAppOrigin(const QUrl& url);

}  // namespace shell
