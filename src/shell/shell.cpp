#include "shell/shell.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <cstdlib>
#include <ranges>
#include <thread>

#include "core/folders.h"
#include "core/logging.h"
#include "shell/extensions.h"
#include "shell/scheme.h"
#include "shell/windows.h"

namespace shell {

bool webEngineDrawsInSoftware(std::string_view chromiumFlags) {
  for (auto word : chromiumFlags | std::views::split(' ')) {
    std::string_view flag(word.begin(), word.end());
    if (flag == "--disable-gpu" || flag == "--disable-gpu-compositing") return true;
  }
  return false;
}

// The page's JavaScript heap: V8 grows its young generation up to 16 MB a half while a screen
// mounts, and keeps it while the page then sits idle, as it mostly does. Halves of 1 MB cost a
// scavenge more often (each a fraction of a millisecond) and keep about 10 MB off the renderer
// after a round of the screens.
constexpr std::string_view kProgramJsFlags = "--js-flags=--max-semi-space-size=1";

std::string withProgramEngineFlags(std::string_view chromiumFlags) {
  std::string flags(chromiumFlags);
  for (auto word : chromiumFlags | std::views::split(' '))
    if (std::string_view(word.begin(), word.end()).starts_with("--js-flags=")) return flags;
  if (!flags.empty()) flags += ' ';
  flags += kProgramJsFlags;
  return flags;
}

void prepareProcess() {
  registerAppScheme();
  // Read by the web engine when it starts, with the first profile.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          QByteArray::fromStdString(withProgramEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString())));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // A web view shows each frame of its page through Qt Quick. When the engine draws in software
  // (no GPU, or one kept for encoding), Qt Quick's default OpenGL pass over that frame runs on
  // Mesa's software rasteriser: every animation frame then cost the whole window several times
  // over, more than a core for a small pulsing badge. The software renderer copies the frame.
  // A renderer the streamer chose (QT_QUICK_BACKEND) stays.
  if (webEngineDrawsInSoftware(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString()) &&
      qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QCoreApplication::setApplicationName("corvuline");
  QCoreApplication::setApplicationVersion(CORVULINE_VERSION);
}

Shell::Shell(Host host, SetupHook setup) : host_(std::move(host)), setup_(std::move(setup)) {}

Shell::~Shell() {
  // Pages go before the profile.
  windows_.reset();
  delete profile_;
  profile_ = nullptr;
}

core::Result<> Shell::start() {
  QApplication::setQuitOnLastWindowClosed(false);
  prepareAssetTypes();

  // One named, persistent profile for every window: the default profile keeps no local storage.
  profile_ = new QWebEngineProfile("corvuline");
  const auto storage = QString::fromStdString((core::folders::appSupport() / "webview").string());
  profile_->setPersistentStoragePath(storage);
  profile_->setCachePath(storage + "/cache");
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile_->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  // The push-to-talk beep answers a key held in another application, never a click in the page.
  profile_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  scheme_ = new AssetSchemeHandler(profile_);
  profile_->installUrlSchemeHandler("app", scheme_);

  extensions_ = std::make_unique<Extensions>();
  addOpener(*extensions_);
  addDialogs(*extensions_);
  addWindowInfo(*extensions_);

  windows_ = std::make_unique<Windows>(profile_, host_, *extensions_);

  QTimer::singleShot(0, [this] { onReady(); });
  return {};
}

void Shell::onReady() {
  WindowDesc main;
  main.label = "main";
  main.url = "app://corvuline/index.html";
  main.title = "Corvuline";
  main.width = 1280;
  main.height = 800;
  main.minWidth = 1024;
  main.minHeight = 600;
  main.visible = false;
  if (auto made = windows_->create(main); !made) {
    core::log("app")->critical("error while running the application: {}", made.error());
    std::exit(1);
  }

  if (auto setup = setup_(*this); !setup) {
    core::log("app")->critical("Failed to setup app: {}", setup.error());
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().text.c_str());
    std::exit(1);
  }
}

}  // namespace shell
