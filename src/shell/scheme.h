#pragma once
// Serves app://corvuline/ from the embedded, compressed resources: the built page, the overlay
// pages under /overlays/, and Qt's qwebchannel.js. History routes fall back to index.html.
#include <QWebEngineUrlSchemeHandler>

namespace shell {

// Registers the scheme; must run before the application object exists.
void registerAppScheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// The resource path that answers a request path ("" when none does).
QString assetFor(const QString& requestPath);

}  // namespace shell
