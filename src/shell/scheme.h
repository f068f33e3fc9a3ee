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

// Loads the MIME types the handler names its answers with, on a worker thread, so that the page's
// first request does not wait for them.
void prepareAssetTypes();

// The resource path that answers a request path ("" when none does).
QString assetFor(const QString& requestPath);

}  // namespace shell
