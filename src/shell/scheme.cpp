#include "shell/scheme.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent/QtConcurrentRun>

namespace shell {
namespace {

const QMimeDatabase& mimeTypes() {
  static const QMimeDatabase database;
  return database;
}

}  // namespace

void prepareAssetTypes() {
  // The first lookup reads the system's MIME database, which took the page's first request
  // milliseconds on the main thread; on a worker it is done while the web engine starts.
  static_cast<void>(QtConcurrent::run(
      [] { static_cast<void>(mimeTypes().mimeTypeForFile("index.html", QMimeDatabase::MatchExtension)); }));
}

void registerAppScheme() {
  QWebEngineUrlScheme scheme("app");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QString assetFor(const QString& requestPath) {
  // Decoded before the checks, so that "/a/%2E%2E/b" is seen as "/a/../b" and refused.
  QString path = QUrl::fromPercentEncoding(requestPath.toUtf8());
  if (path.isEmpty() || path == "/") path = "/index.html";
  if (path.contains("/../") || path.endsWith("/..")) return {};
  if (path == "/qwebchannel.js") return ":/qtwebchannel/qwebchannel.js";
  // "/overlays/chat.html" becomes ":/overlays/chat.html", while "/app.js" becomes ":/ui/app.js".
  QString resource = path.startsWith("/overlays/") ? ":" + path : ":/ui" + path;
  if (QFileInfo(resource).isFile()) return resource;
  // A history route (no file extension) gets the page itself.
  if (!path.startsWith("/overlays/") && QFileInfo(path).suffix().isEmpty()) return ":/ui/index.html";
  // A missing overlay page or a missing file with an extension ends here, so a mistyped script
  // address fails instead of receiving HTML.
  return {};
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != "corvuline") return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  const QString resource = assetFor(url.path());
  if (resource.isEmpty()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  // The engine reads the buffer after this function returns, so the job owns it and frees it.
  auto* buffer = new QBuffer(job);
  buffer->setData(file.readAll());
  buffer->open(QIODevice::ReadOnly);
  QByteArray mime = mimeTypes().mimeTypeForFile(resource, QMimeDatabase::MatchExtension).name().toUtf8();
  // Browsers refuse module scripts without a JavaScript type, so the answer does not depend on the
  // MIME database.
  if (resource.endsWith(".js") || resource.endsWith(".mjs")) mime = "text/javascript";
  job->reply(mime, buffer);
}

}  // namespace shell
