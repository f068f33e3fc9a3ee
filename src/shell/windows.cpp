/*
 * Creates, tracks and controls the program's web windows by label. Windows::create builds an
 * AppWindow on the main thread; its page keeps main-frame navigation within its own origin, passes
 * other links to openExternally and turns popups of the app's origin into new windows. windows_ is
 * used without a lock and so belongs to the main thread, while labels_ mirrors its keys under a
 * mutex. Posted calls carry a Kept handle and test it before touching the object. A closing window
 * reports through onClosed_, which removes it from both records.
 */
#include "shell/windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <memory>

#include "core/async.h"
#include "core/logging.h"
#include "platform/opener.h"
#include "shell/bridge.h"
#include "shell/extensions.h"

namespace shell {

bool isAppOrigin(const QUrl& url) { return url.scheme() == "app" && url.host() == "corvuline"; }

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b) {
  // port() is -1 when an address names no port, so an address with its default port written out
  // does not match one without it.
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

void openExternally(const QUrl& url) {
  // Only web links leave the program; other schemes, such as file, are logged and dropped.
  if (url.scheme() != "http" && url.scheme() != "https") {
    core::log("shell")->warn("Refused to open {}", url.toString().toStdString());
    return;
  }
  if (auto opened = platform::openUrl(url.toString(QUrl::FullyEncoded).toStdString()); !opened)
    core::log("shell")->warn("Could not open a link: {}", opened.error());
}

// Catches the first navigation of a window the page opens itself (window.open or a target=_blank
// link): our own origin gets a new app window, anything else goes to the default browser.
class PopupCatcher : public QWebEnginePage {
 public:
  PopupCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> decide)
      : QWebEnginePage(profile), decide_(std::move(decide)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    // decide_ is emptied before it is called, so that a second navigation cannot open a second
    // window.
    if (decide_) std::exchange(decide_, nullptr)(url);
    // Deletion waits for the event loop because the engine is still inside a call on this page.
    deleteLater();
    // The catcher never loads anything itself; decide_ has already passed the address on.
    return false;
  }

 private:
  std::function<void(const QUrl&)> decide_;
};

class AppPage : public QWebEnginePage {
 public:
  AppPage(QWebEngineProfile* profile, QUrl home, Windows* windows, QObject* parent)
      : QWebEnginePage(profile, parent), home_(std::move(home)), windows_(windows) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // Frames inside the page may load any address. The main frame may also go to data, blob and
    // about:blank, which have no host to compare with home_.
    if (!isMainFrame || sameOrigin(url, home_) || url.scheme() == "data" || url.scheme() == "blob" ||
        url.toString() == "about:blank")
      return true;
    openExternally(url);
    return false;
  }

  QWebEnginePage* createWindow(WebWindowType) override {
    auto* windows = windows_;
    auto home = home_;
    // The target address is not known yet when the engine asks for a page, so the catcher stands
    // in until the first navigation brings it. The lambda holds the Windows pointer, not this
    // page, which may be gone by then.
    return new PopupCatcher(profile(), [windows, home](const QUrl& url) {
      if (!isAppOrigin(url)) return openExternally(url);
      WindowDesc desc;
      desc.label = windows->nextPopupLabel();
      desc.url = url.toString().toStdString();
      desc.title = "Corvuline";
      desc.width = 1000;
      desc.height = 700;
      if (auto made = windows->create(desc); !made)
        core::log("shell")->warn("Could not open a window: {}", made.error());
    });
  }

  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    auto log = core::log("page");
    auto text = fmt::format("{} ({}:{})", message.toStdString(), source.toStdString(), line);
    // Page errors are logged as warnings and everything else as debug output.
    if (level == ErrorMessageLevel) log->warn("{}", text);
    else log->debug("{}", text);
  }

 private:
  QUrl home_;
  Windows* windows_;
};

}  // namespace

AppWindow::AppWindow(const WindowDesc& desc, QWebEngineProfile* profile, const Host& host, Extensions& extensions,
                     Windows* owner, std::function<void(AppWindow*)> onClosed)
    : desc_(desc), onClosed_(std::move(onClosed)) {
  QUrl url(QString::fromStdString(desc.url));
  auto* page = new AppPage(profile, url, owner, this);
  setPage(page);
  // The copy buttons beside overlay addresses write to the clipboard without a prompt; the pages
  // the loopback servers serve (viewers' text among them) get no such access.
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, isAppOrigin(url));
  // A window on another origin gets the bridge only when its description asks for it.
  if (isAppOrigin(url) || desc.bridge) {
    channel_ = new QWebChannel(this);
    bridge_ = new Bridge(host, extensions, this);
    channel_->registerObject("bridge", bridge_);
    // Set before load at the end of the constructor, so that the page finds the channel from the
    // start.
    page->setWebChannel(channel_);
  }
  setWindowTitle(QString::fromStdString(desc.title));
  Qt::WindowFlags flags = windowFlags();
  if (desc.frameless) flags |= Qt::FramelessWindowHint;
  if (desc.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
  if (desc.clickThrough) flags |= Qt::WindowTransparentForInput;
  if (desc.showWithoutFocus) flags |= Qt::WindowDoesNotAcceptFocus;
  if (!desc.shadow) flags |= Qt::NoDropShadowWindowHint;
  // Set before the window is first shown, since Qt hides a visible widget when its flags change.
  setWindowFlags(flags);
  if (desc.showWithoutFocus) setAttribute(Qt::WA_ShowWithoutActivating);
  if (desc.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The page paints its own background, so a translucent window alone would still look opaque.
    page->setBackgroundColor(Qt::transparent);
  }
  // setFixedSize sets both the minimum and the maximum, which is why the minimum below applies
  // only to resizable windows.
  if (desc.resizable) resize(desc.width, desc.height);
  else setFixedSize(desc.width, desc.height);
  if (desc.resizable && (desc.minWidth || desc.minHeight)) setMinimumSize(desc.minWidth, desc.minHeight);
  // A position needs both coordinates; with one missing the window is centred. In a free area of
  // 1920 by 1040 at 0,0, a window of 1280 by 800 goes to 320,120.
  if (desc.x && desc.y) {
    move(*desc.x, *desc.y);
  } else if (auto* screen = QGuiApplication::primaryScreen()) {
    auto area = screen->availableGeometry();
    move(area.x() + (area.width() - desc.width) / 2, area.y() + (area.height() - desc.height) / 2);
  }
  load(url);
}

// The bridge is deleted first, while the page still exists; the page is then detached so that the
// view does not point at a deleted object.
AppWindow::~AppWindow() {
  // The page goes before the view, and every page before the profile.
  delete bridge_;
  bridge_ = nullptr;
  auto* p = page();
  setPage(nullptr);
  delete p;
}

core::json::Json AppWindow::info() const {
  core::json::Json j;
  j["label"] = desc_.label;
  j["title"] = windowTitle().toStdString();
  j["visible"] = isVisible();
  j["minimized"] = isMinimized();
  j["active"] = isActiveWindow();
  j["width"] = width();
  j["height"] = height();
  j["minWidth"] = minimumWidth();
  j["minHeight"] = minimumHeight();
  // geometry() leaves out the window frame, so these can differ from outerPosition, which includes
  // it.
  j["x"] = geometry().x();
  j["y"] = geometry().y();
  // Falls back to the primary screen; with no screen at all the sizes are 0.
  auto* s = screen() ? screen() : QGuiApplication::primaryScreen();
  j["screenWidth"] = s ? s->availableGeometry().width() : 0;
  j["screenHeight"] = s ? s->availableGeometry().height() : 0;
  return j;
}

void AppWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // The callback removes the window from the records and schedules its deletion, so the object
  // stays valid until this handler has returned.
  if (onClosed_) onClosed_(this);
}

Windows::Windows(QWebEngineProfile* profile, const Host& host, Extensions& extensions)
    : profile_(profile), host_(host), extensions_(extensions) {}

Windows::~Windows() {
  // Ended before the windows go, so that calls still waiting in the queue find their handle empty
  // and do nothing.
  lifetime_.end();
  closeAll();
}

core::Result<> Windows::create(const WindowDesc& desc) {
  // On the main thread the window is made directly; posting and waiting there would block the very
  // thread that has to do the work.
  if (core::onMainThread()) return createOnMain(desc);
  // The posted call owns what it reads and writes: after a time-out it may still run, when this
  // call and its caller's description are long gone.
  auto result = std::make_shared<core::Result<>>();
  const bool done = core::postAndWait(
      [kept = core::Kept<Windows>(*this, lifetime_), desc, result] {
        if (kept) *result = kept->createOnMain(desc);
        else *result = core::fail("The windows are closed");
      },
      std::chrono::seconds(10));
  // A time-out does not cancel the posted call, so a window with this label may still appear
  // later.
  if (!done) return core::fail("The window could not be created in time");
  return *result;
}

core::Result<> Windows::createOnMain(const WindowDesc& desc) {
  // An entry whose window is already gone does not block its label.
  if (auto it = windows_.find(desc.label); it != windows_.end() && it->second)
    return core::fail(fmt::format("A window labelled {} already exists", desc.label));
  auto* window = new AppWindow(desc, profile_, host_, extensions_, this, [this](AppWindow* w) {
    const auto label = w->label();
    // Removed at once rather than on deletion, so the label is free again as soon as the window
    // closes.
    windows_.erase(label);
    {
      std::lock_guard lk(labelsMutex_);
      std::erase(labels_, label);
    }
    w->deleteLater();
    if (label == "main") QCoreApplication::quit();  // closing the main window quits the program
  });
  windows_[desc.label] = window;
  {
    std::lock_guard lk(labelsMutex_);
    labels_.push_back(desc.label);
  }
  if (desc.visible) window->show();
  // With its native window made now, a hidden window keeps its flags and place until it is shown.
  else window->winId();
  return {};
}

// Reads windows_ without a lock, so call it on the main thread; use exists from other threads.
AppWindow* Windows::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.data();
}

bool Windows::exists(const std::string& label) const {
  std::lock_guard lk(labelsMutex_);
  return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

void Windows::show(const std::string& label) {
  // Returns before the window is shown. An unknown label, or a window closed in the meantime, is
  // ignored.
  core::post([kept = core::Kept<Windows>(*this, lifetime_), label] {
    if (auto* w = kept ? kept->find(label) : nullptr) w->show();
  });
}

void Windows::hide(const std::string& label) {
  core::post([kept = core::Kept<Windows>(*this, lifetime_), label] {
    if (auto* w = kept ? kept->find(label) : nullptr) w->hide();
  });
}

void Windows::bringForward(const std::string& label) {
  core::post([kept = core::Kept<Windows>(*this, lifetime_), label] {
    auto* w = kept ? kept->find(label) : nullptr;
    if (!w) return;
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
  });
}

void Windows::close(const std::string& label) {
  auto closeNow = [kept = core::Kept<Windows>(*this, lifetime_), label] {
    if (auto* w = kept ? kept->find(label) : nullptr) w->close();
  };
  // On the main thread the window is closed before this returns; from another thread it happens
  // later.
  if (core::onMainThread()) closeNow();
  else core::post(std::move(closeNow));
}

std::optional<double> Windows::primaryScreenWidth() const {
  auto* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->geometry().width();
}

std::optional<QPoint> Windows::outerPosition(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return w->frameGeometry().topLeft();
}

void Windows::closeAll() {
  // Moved out first, so that a lookup during the deletions finds no window. Deleting does not run
  // onClosed_, so the main window going this way does not call quit.
  auto all = std::move(windows_);
  windows_.clear();
  for (auto& [label, w] : all) delete w.data();
  std::lock_guard lk(labelsMutex_);
  labels_.clear();
}

// The counter only goes up, so a closed popup's label is not handed out again: after "window-4"
// comes "window-5".
std::string Windows::nextPopupLabel() { return fmt::format("window-{}", ++popups_); }

}  // namespace shell
