#include "core/http.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <map>
#include <memory>

#include <fmt/format.h>

namespace core::http {
namespace {

QNetworkAccessManager& network() {
  static auto* manager = new QNetworkAccessManager();  // main thread, lives as long as the program
  return *manager;
}

QByteArray bytes(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

QNetworkRequest qtRequest(const Request& r) {
  QNetworkRequest request(QUrl(QString::fromStdString(r.url)));
  for (const auto& [name, value] : r.headers) request.setRawHeader(bytes(name), bytes(value));
  if (r.body) request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(r.contentType));
  request.setTransferTimeout(static_cast<int>(r.timeout.count()));
  // Never from HTTPS down to HTTP.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, r.followRedirects
                                                                     ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                     : QNetworkRequest::ManualRedirectPolicy);
  return request;
}

using OwnedReply = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>;

OwnedReply start(const Request& r) {
  QNetworkReply* reply =
      network().sendCustomRequest(qtRequest(r), bytes(r.method), r.body ? bytes(*r.body) : QByteArray());
  return OwnedReply(reply, [](QNetworkReply* finished) { finished->deleteLater(); });
}

std::optional<std::int64_t> announcedLength(const QNetworkReply& reply) {
  const auto length = reply.header(QNetworkRequest::ContentLengthHeader);
  if (!length.isValid()) return std::nullopt;
  return length.toLongLong();
}

std::string causeOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError: return "connection refused";
    case QNetworkReply::RemoteHostClosedError: return "the connection was closed";
    case QNetworkReply::HostNotFoundError: return "host not found";
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return "no answer in time";
    case QNetworkReply::SslHandshakeFailedError: return "the secure connection failed";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return "the network is not available";
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return "a redirect was refused";
    case QNetworkReply::ProtocolFailure: return "the answer was not valid HTTP";
    default:
      if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError)
        return "the server refused the request";
      return fmt::format("network error {}", static_cast<int>(error));
  }
}

// Everything but the body, once the reply has finished.
Reply outcome(const QNetworkReply& reply) {
  Reply out;
  const auto error = reply.error();
  out.failed = error != QNetworkReply::NoError;
  if (out.failed) {
    out.error = reply.errorString().toStdString();
    out.cause = causeOf(error);
  }
  const auto status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    // The transfer time-out aborts the reply, which Qt reports as cancelled.
    out.timedOut = error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
    return out;
  }
  out.sent = true;
  out.status = status.toInt();
  out.contentLength = announcedLength(reply);
  for (const auto& [name, value] : reply.rawHeaderPairs()) out.headers.emplace_back(name.toStdString(), value.toStdString());
  // Errors below 100 are the connection's own (closed, reset, timed out): a status came, but the
  // body did not arrive whole. Higher codes only restate the HTTP status.
  out.bodyComplete = !out.failed || error >= QNetworkReply::ProxyConnectionRefusedError;
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text, Encoding encoding) {
  if (encoding == Encoding::Component) return QUrl::toPercentEncoding(QString::fromUtf8(bytes(text))).toStdString();
  // Qt keeps the unreserved set (letters, digits, "-._~"); the form serializer keeps "*" too,
  // encodes "~", and writes a space as "+".
  QByteArray encoded = QUrl::toPercentEncoding(QString::fromUtf8(bytes(text)), " *", "~");
  encoded.replace(' ', '+');
  return encoded.toStdString();
}

std::string query(const QueryItems& items, Encoding encoding) {
  std::string out;
  for (const auto& [key, value] : items) {
    if (!out.empty()) out += '&';
    out += percentEncode(key, encoding);
    out += '=';
    out += percentEncode(value, encoding);
  }
  return out;
}

std::string statusText(int status) {
  static const std::map<int, std::string_view> reasons = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {410, "Gone"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  auto it = reasons.find(status);
  return it == reasons.end() ? std::to_string(status) : fmt::format("{} {}", status, it->second);
}

std::optional<std::string> Reply::header(std::string_view name) const {
  const auto wanted = QByteArray(name.data(), static_cast<qsizetype>(name.size()));
  for (const auto& [key, value] : headers)
    if (QByteArray::fromStdString(key).compare(wanted, Qt::CaseInsensitive) == 0) return value;
  return std::nullopt;
}

void Abort::abort() {
  aborted_ = true;
  if (auto stop = std::exchange(stop_, nullptr)) stop();
}

Error Reply::failure(std::string text) const {
  if (!sent) return Error{timedOut ? ErrorKind::TimedOut : ErrorKind::Transport, 0, std::move(text)};
  if (status < 200 || status > 299) return Error{ErrorKind::Refused, status, std::move(text)};
  return Error{ErrorKind::Transport, status, std::move(text)};
}

QCoro::Task<Reply> send(Request request) {
  auto reply = start(request);
  co_await reply.get();
  Reply out = outcome(*reply);
  out.body = reply->readAll().toStdString();
  co_return out;
}

QCoro::Task<Reply> download(Request request, Download sink) {
  if (sink.abort && sink.abort->aborted()) {
    Reply out;
    out.failed = true;
    out.error = out.cause = "the download was stopped";
    co_return out;
  }
  auto reply = start(request);
  if (sink.abort) sink.abort->stop_ = [raw = reply.get()] { raw->abort(); };
  bool started = false;
  auto begin = [&] {
    if (started) return;
    started = true;
    if (sink.started) sink.started(announcedLength(*reply));
  };
  auto hand = [&](const QByteArray& chunk) {
    if (sink.chunk && !chunk.isEmpty()) sink.chunk(chunk);
  };
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
    // An error page is not the download.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 != 2) return;
    begin();
    hand(reply->readAll());
  });
  co_await reply.get();
  if (sink.abort) sink.abort->stop_ = nullptr;
  QObject::disconnect(reply.get(), &QNetworkReply::readyRead, nullptr, nullptr);
  Reply out = outcome(*reply);
  if (!out.failed) {
    begin();
    hand(reply->readAll());
  }
  co_return out;
}

}  // namespace core::http
