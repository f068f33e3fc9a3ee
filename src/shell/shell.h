#pragma once
// The application shell around the headless core: the web-engine profile, the app:// scheme, the
// windows, the bridge and the extensions, and the start-up steps that need them.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/bridge.h"

class QWebEngineProfile;

namespace shell {

class Extensions;
class Windows;
class AssetSchemeHandler;

// What must happen before the application object exists (scheme registration, attributes, the
// views' renderer).
void prepareProcess();

// Whether the web engine's flags (QTWEBENGINE_CHROMIUM_FLAGS) make it draw in software.
bool webEngineDrawsInSoftware(std::string_view chromiumFlags);

// The web engine's flags with the program's own added: its JavaScript engine's young generation
// kept small, unless the flags already set the JavaScript engine's (the streamer's choice stays).
std::string withProgramEngineFlags(std::string_view chromiumFlags);

class Shell {
 public:
  // The setup hook runs on the main thread once the event loop is ready and the main window
  // exists (hidden); a failure ends the program.
  using SetupHook = std::function<core::Result<>(Shell&)>;

  Shell(Host host, SetupHook setup);
  ~Shell();

  // Builds the profile and extensions; schedules the main window and the setup hook for when the
  // event loop is ready.
  core::Result<> start();

  Windows& windows() { return *windows_; }
  Extensions& extensions() { return *extensions_; }

 private:
  void onReady();

  Host host_;
  SetupHook setup_;
  QWebEngineProfile* profile_ = nullptr;
  AssetSchemeHandler* scheme_ = nullptr;
  std::unique_ptr<Extensions> extensions_;
  std::unique_ptr<Windows> windows_;
};

}  // namespace shell
