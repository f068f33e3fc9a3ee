#include "commands/twitch/api.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/endpoint.h"

namespace twitch {
namespace {

// No Helix call may hang a command for ever.
constexpr int kTransferTimeoutMs = 30'000;

QNetworkAccessManager& network() {
  static auto* manager = new QNetworkAccessManager();  // main thread, lives as long as the program
  return *manager;
}

}  // namespace

core::Result<Credentials> credentials(SharedState& state, std::string_view notAuthenticated,
                                      std::optional<std::string_view> noUserId) {
  auto session = state.lock();
  if (!session->access_token) return core::fail(std::string(notAuthenticated));
  Credentials out{*session->access_token, {}};
  if (noUserId) {
    if (!session->user_id) return core::fail(std::string(*noUserId));
    out.user_id = *session->user_id;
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

std::string HelixReply::statusText() const { return twitch::statusText(status); }

namespace {

QCoro::Task<HelixReply> sendRequest(QByteArray verb, std::string pathAndQuery, std::string accessToken,
                                    std::optional<std::string> bodyText) {
  QNetworkRequest request(QUrl(QString::fromStdString(core::endpoint("HELIX") + pathAndQuery)));
  request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + accessToken));
  request.setRawHeader("Client-Id", QByteArray(CLIENT_ID.data(), static_cast<qsizetype>(CLIENT_ID.size())));
  request.setTransferTimeout(kTransferTimeoutMs);
  QByteArray payload;
  if (bodyText) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    payload = QByteArray::fromStdString(*bodyText);
  }
  std::unique_ptr<QNetworkReply> reply(network().sendCustomRequest(request, verb, payload));
  co_await reply.get();

  HelixReply out;
  auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    out.transportError = reply->errorString().toStdString();
    co_return out;
  }
  out.sent = true;
  out.status = status.toInt();
  out.body = reply->readAll().toStdString();
  // Errors below 100 are the connection's own (closed, reset, timed out): a status came, but
  // the body did not arrive whole. Higher codes only restate the HTTP status.
  auto error = reply->error();
  out.bodyComplete = error == QNetworkReply::NoError || error >= QNetworkReply::ProxyConnectionRefusedError;
  co_return out;
}

}  // namespace

QCoro::Task<HelixReply> helixRequest(QByteArray verb, std::string pathAndQuery, std::string accessToken,
                                     std::optional<core::json::Json> body) {
  std::optional<std::string> text;
  if (body) text = core::json::dump(*body);
  co_return co_await sendRequest(std::move(verb), std::move(pathAndQuery), std::move(accessToken), std::move(text));
}

QCoro::Task<HelixReply> helixRequestText(QByteArray verb, std::string pathAndQuery, std::string accessToken,
                                         std::string bodyText) {
  co_return co_await sendRequest(std::move(verb), std::move(pathAndQuery), std::move(accessToken), std::move(bodyText));
}

}  // namespace twitch
