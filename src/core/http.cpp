#include "core/http.h"

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/tls.h"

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
  request.setSslConfiguration(tls::clientConfiguration());
  // Never from HTTPS down to HTTP.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, r.followRedirects
                                                                     ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                     : QNetworkRequest::ManualRedirectPolicy);
  return request;
}

// A request body that can be read only once. Qt sends a request again by itself when its
// connection closes before the answer, but only after rewinding the body; this one refuses, so Qt
// ends the reply with ContentReSendError instead. Qt streams it as it stands (no buffered copy to
// rewind) when told not to buffer it and given its length.
class OnceBody final : public QIODevice {
 public:
  explicit OnceBody(QByteArray data, QObject* parent) : QIODevice(parent), data_(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 bytesAvailable() const override { return data_.size() - read_ + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* out, qint64 most) override {
    const qint64 n = std::min(most, data_.size() - read_);
    std::copy_n(data_.constData() + read_, n, out);
    read_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 read_ = 0;
};

using OwnedReply = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>;

OwnedReply start(const Request& r) {
  const QByteArray body = r.body ? bytes(*r.body) : QByteArray();
  // Qt knows a HEAD's answer has no body only when it is sent as one; as a custom verb it waits for
  // the announced length of body until the transfer time-out.
  if (r.method == "HEAD")
    return OwnedReply(network().head(qtRequest(r)), [](QNetworkReply* finished) { finished->deleteLater(); });
  if (!r.atMostOnce) {
    QNetworkReply* reply = network().sendCustomRequest(qtRequest(r), bytes(r.method), body);
    return OwnedReply(reply, [](QNetworkReply* finished) { finished->deleteLater(); });
  }
  // A manager of its own, and so a fresh connection: a kept-alive one that the peer closed while
  // idle would fail the request without the peer ever seeing it.
  auto* manager = new QNetworkAccessManager();
  QNetworkRequest request = qtRequest(r);
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  auto* once = new OnceBody(body, manager);
  QNetworkReply* reply = manager->sendCustomRequest(request, bytes(r.method), once);
  return OwnedReply(reply, [](QNetworkReply* finished) { finished->manager()->deleteLater(); });
}

std::optional<std::int64_t> announcedLength(const QNetworkReply& reply) {
  const auto length = reply.header(QNetworkRequest::ContentLengthHeader);
  if (!length.isValid()) return std::nullopt;
  return length.toLongLong();
}

std::string causeOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return "connection refused";
    case QNetworkReply::RemoteHostClosedError:
      return "the connection was closed";
    case QNetworkReply::HostNotFoundError:
      return "host not found";
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
      return "no answer in time";
    case QNetworkReply::SslHandshakeFailedError:
      return "the secure connection failed";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return "the network is not available";
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
      return "a redirect was refused";
    case QNetworkReply::ProtocolFailure:
      return "the answer was not valid HTTP";
    default:
      if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError)
        return "the server refused the request";
      return fmt::format("network error {}", static_cast<int>(error));
  }
}

// Everything but the body, once the reply has finished. `requestWent`: the request was written
// out at least once.
Reply outcome(const QNetworkReply& reply, bool atMostOnce, bool requestWent) {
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
    // Qt only tries to send a request again once it has written it.
    out.outcomeUnknown = atMostOnce && (requestWent || error == QNetworkReply::ContentReSendError);
    if (error == QNetworkReply::ContentReSendError) out.cause = "the connection closed before the answer";
    return out;
  }
  out.sent = true;
  out.status = status.toInt();
  out.contentLength = announcedLength(reply);
  for (const auto& [name, value] : reply.rawHeaderPairs())
    out.headers.emplace_back(name.toStdString(), value.toStdString());
  // Errors below 100 are the connection's own (closed, reset, timed out): a status came, but the
  // body did not arrive whole. Higher codes only restate the HTTP status.
  out.bodyComplete = !out.failed || error >= QNetworkReply::ProxyConnectionRefusedError;
  return out;
}

// Qt can finish a reply whose connection closed before the announced length without an error (and
// reports a refusal whose body broke off by its status alone): the length tells. The announced
// length is that of the body as sent, so this holds only for a body sent as it is, and only for
// answers that carry one.
void markShortBody(Reply& out, const QNetworkReply& raw, const std::string& method, std::int64_t received) {
  const bool asSent = raw.rawHeader("Content-Encoding").isEmpty();
  const bool carriesBody = method != "HEAD" && out.status != 204 && out.status != 304;
  if (!asSent || !carriesBody || !out.contentLength || received >= *out.contentLength) return;
  out.bodyComplete = false;
  if (out.cause.empty()) out.cause = "the connection closed before the whole answer came";
}

// A transfer ended before its end by the caller's own rule: nothing of the answer counts.
Reply stopped(Reply out) {
  out.sent = false;
  out.failed = true;
  out.status = 0;
  out.body.clear();
  out.bodyComplete = false;
  out.contentLength.reset();
  out.headers.clear();
  return out;
}

Reply tooLargeReply(Reply out, const std::string& peer, std::int64_t most) {
  out = stopped(std::move(out));
  out.tooLarge = true;
  out.outcomeUnknown = false;  // the peer answered; only its answer is refused
  out.error = out.cause = fmt::format("{}'s answer is larger than {}", peer, sizeText(most));
  return out;
}

}  // namespace

std::string sizeText(std::int64_t bytes) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  if (bytes > 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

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

namespace {
// Whether the request has been written out, for telling a lost answer from a request never sent.
std::shared_ptr<bool> watchSending(QNetworkReply& reply) {
  auto went = std::make_shared<bool>(false);
  QObject::connect(&reply, &QNetworkReply::requestSent, &reply, [went] { *went = true; });
  return went;
}
}  // namespace

QCoro::Task<Reply> send(Request request) {
  auto reply = start(request);
  auto went = watchSending(*reply);
  auto* raw = reply.get();
  // The body is taken as it comes, so that the cap holds however fast the peer sends; a stop is
  // the last thing a handler does, for the coroutine may go on (and end) inside it. The pieces are
  // joined once at the end: a body grown in place would hold its old and new copies at each
  // growth, twice the cap at worst while a flood comes in.
  std::vector<QByteArray> pieces;
  qint64 taken = 0;
  bool tooLarge = false;
  bool overTime = false;
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] {
    // A HEAD's length is that of the body it does not carry.
    if (request.method == "HEAD" || tooLarge) return;
    if (auto length = announcedLength(*raw); length && *length > request.mostBytes) {
      tooLarge = true;
      raw->abort();
    }
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
    if (tooLarge) return;
    // Judged before the bytes are taken, so that what is held never passes the cap.
    if (taken + raw->bytesAvailable() <= request.mostBytes) {
      pieces.push_back(raw->readAll());
      taken += pieces.back().size();
      return;
    }
    tooLarge = true;
    pieces = {};
    raw->abort();
  });
  QTimer whole;
  whole.setSingleShot(true);
  QObject::connect(&whole, &QTimer::timeout, raw, [&] {
    overTime = true;
    raw->abort();
  });
  whole.start(request.wholeLimit);
  co_await raw;
  whole.stop();
  QObject::disconnect(raw, &QNetworkReply::metaDataChanged, nullptr, nullptr);
  QObject::disconnect(raw, &QNetworkReply::readyRead, nullptr, nullptr);
  Reply out = outcome(*raw, request.atMostOnce, *went);
  if (tooLarge) co_return tooLargeReply(std::move(out), request.peer, request.mostBytes);
  if (overTime) {
    out = stopped(std::move(out));
    out.timedOut = true;
    out.outcomeUnknown = request.atMostOnce && *went;
    out.cause = "no answer in time";
    out.error = fmt::format("no complete answer within {} seconds",
                            std::chrono::duration_cast<std::chrono::seconds>(request.wholeLimit).count());
    co_return out;
  }
  pieces.push_back(raw->readAll());
  out.body.reserve(static_cast<std::size_t>(taken + pieces.back().size()));
  for (auto& piece : std::exchange(pieces, {}))
    out.body.append(piece.constData(), static_cast<std::size_t>(piece.size()));
  markShortBody(out, *raw, request.method, static_cast<std::int64_t>(out.body.size()));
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
  auto went = watchSending(*reply);
  auto* raw = reply.get();
  if (sink.abort) sink.abort->stop_ = [raw] { raw->abort(); };
  bool started = false;
  bool tooLarge = false;
  std::int64_t received = 0;
  const auto overCap = [&](std::optional<std::int64_t> bytes) {
    return sink.mostBytes && bytes && *bytes > *sink.mostBytes;
  };
  auto begin = [&] {
    if (started) return;
    started = true;
    if (sink.started) sink.started(announcedLength(*raw));
  };
  // False once the cap is passed: nothing more is handed on.
  auto hand = [&](const QByteArray& chunk) {
    received += chunk.size();
    if (overCap(received)) {
      tooLarge = true;
      return false;
    }
    if (sink.chunk && !chunk.isEmpty()) sink.chunk(chunk);
    return true;
  };
  // An error page is not the download.
  auto isDownload = [raw] { return raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2; };
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] {
    if (tooLarge || !isDownload() || !overCap(announcedLength(*raw))) return;
    tooLarge = true;
    raw->abort();
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
    if (tooLarge || !isDownload()) return;
    begin();
    if (!hand(raw->readAll())) raw->abort();
  });
  co_await raw;
  if (sink.abort) sink.abort->stop_ = nullptr;
  QObject::disconnect(raw, &QNetworkReply::metaDataChanged, nullptr, nullptr);
  QObject::disconnect(raw, &QNetworkReply::readyRead, nullptr, nullptr);
  Reply out = outcome(*raw, request.atMostOnce, *went);
  if (!out.failed && !tooLarge) {
    begin();
    hand(raw->readAll());
  }
  if (tooLarge) co_return tooLargeReply(std::move(out), request.peer, *sink.mostBytes);
  if (out.sent) markShortBody(out, *raw, request.method, received);
  co_return out;
}

}  // namespace core::http
