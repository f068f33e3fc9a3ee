/*
 * Builds HTTP requests to a bridge from an address, a user name and path segments, and judges what
 * comes back. Control runs from readResource or change through send, which puts the user name in
 * front of the segments, to bridgeUrl, which checks the address, and on to fetch, which performs
 * the request. Every step hands failures back as a core::Result error. An answer that did arrive
 * goes through refusal, since a bridge can report an error inside an ordinary success status.
 */
#include "commands/hue/client.h"

#include <fmt/format.h>

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <memory>

#include "commands/hue/credentials.h"

namespace hue {
namespace {

QNetworkAccessManager& network() {
  static auto* manager = new QNetworkAccessManager();  // main thread, lives as long as the program
  return *manager;
}

core::Result<> invalidAddress(std::string_view address) {
  return core::fail(
      fmt::format("Invalid bridge address \"{}\": use an IP address or host name with an optional :port", address));
}

// The length test comes first so that std::stoi sees at most five digits and cannot overflow:
// "99999" converts and then fails the range test, as "0" does, while "00080" passes as 80.
bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  auto value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

bool validHostName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos)
    return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

// What went wrong on the way, from the error code: Qt's own error text quotes the URL.
std::string transportText(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError: return "connection refused";
    case QNetworkReply::RemoteHostClosedError: return "the bridge closed the connection";
    case QNetworkReply::HostNotFoundError: return "host not found";
    case QNetworkReply::TimeoutError: return "the connection timed out";
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return "the network is not available";
    case QNetworkReply::SslHandshakeFailedError: return "the secure connection failed";
    case QNetworkReply::ProtocolFailure: return "the answer was not valid HTTP";
    default: return fmt::format("network error {}", static_cast<int>(error));
  }
}

}  // namespace

core::Result<> checkBridgeAddress(std::string_view address) {
  if (address.empty()) return invalidAddress(address);
  // A '/', '?' or '#' would end the host early, and an '@' would turn what precedes it into user
  // info, so the request could reach another host. Bytes from 0x7f up are refused as well, which
  // rules out non-ASCII host names.
  for (unsigned char c : address)
    if (c == '/' || c == '?' || c == '#' || c == '@' || std::isspace(c) || c < 0x20 || c >= 0x7f)
      return invalidAddress(address);
  std::string_view host = address;
  std::string_view port;
  if (address.front() == '[') {
    auto close = address.find(']');
    if (close == std::string_view::npos) return invalidAddress(address);
    // For "[::1]:80" the bracket closes at index 4, so the host is the three characters "::1" and
    // the rest is ":80".
    host = address.substr(1, close - 1);
    auto rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return invalidAddress(address);
      port = rest.substr(1);
      if (!validPort(port)) return invalidAddress(address);
    }
    QHostAddress ip(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())));
    if (ip.protocol() != QAbstractSocket::IPv6Protocol) return invalidAddress(address);
    return {};
  }
  // The split is at the first colon, so an IPv6 address without brackets is refused: "fe80::1"
  // leaves ":1" as the port, which is not all digits.
  if (auto colon = address.find(':'); colon != std::string_view::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (!validPort(port)) return invalidAddress(address);
  }
  if (!validHostName(host)) return invalidAddress(address);
  return {};
}

core::Result<Bridge> bridgeFromState(state::AppState& state) {
  auto hue = state.hue.lock();
  if (!hue->bridge_ip) return core::fail("Not connected to any bridge");
  if (!hue->username) return core::fail("Not authenticated with bridge");
  return Bridge{*hue->bridge_ip, *hue->username};
}

QCoro::Task<core::Result<Bridge>> bridgeFromFile() {
  auto reading = loadCredentialsOffThread();
  auto saved = co_await std::move(reading);
  if (!saved) co_return core::fail("No saved Hue credentials found");
  co_return Bridge{saved->bridge_ip, saved->username};
}

core::Result<std::string> bridgeUrl(std::string_view address, const std::vector<std::string>& segments) {
  // The address goes into the URL unencoded, so it must pass the check before it is formatted.
  if (auto checked = checkBridgeAddress(address); !checked) return core::fail(checked.error());
  auto url = fmt::format("http://{}/api", address);
  for (const auto& segment : segments) {
    // Encoded or not, a dot segment is resolved on the way and would climb out of its resource.
    if (segment == "." || segment == "..") return core::fail(fmt::format("\"{}\" is not a valid id", segment));
    // A slash inside a segment is encoded too, so "a/b" becomes "a%2Fb" and stays one segment.
    url += "/" + QUrl::toPercentEncoding(QString::fromStdString(segment)).toStdString();
  }
  return url;
}

QCoro::Task<core::Result<Reply>> fetch(QByteArray verb, std::string url, std::optional<std::string> jsonBody,
                                       std::optional<std::chrono::milliseconds> timeout) {
  QNetworkRequest request(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
  QByteArray payload;
  if (jsonBody) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    payload = QByteArray::fromStdString(*jsonBody);
  }
  std::unique_ptr<QNetworkReply> reply(network().sendCustomRequest(request, verb, payload));
  // A whole-request limit: the reply is aborted when it runs out, whatever has arrived by then.
  auto timedOut = std::make_shared<bool>(false);
  // The reply is the timer's context object, so destroying it first cancels the callback and `r`
  // cannot dangle. The flag is shared with the callback because the abort alone would look like
  // any other cancelled request.
  if (timeout)
    QTimer::singleShot(*timeout, Qt::PreciseTimer, reply.get(), [r = reply.get(), timedOut] {
      *timedOut = true;
      r->abort();
    });
  co_await reply.get();

  // Tested before the status, because an aborted reply may already have a status and only part of
  // its body. The cast drops fractions: a limit of 1500 ms is reported as 1 second.
  if (*timedOut)
    co_return core::fail(fmt::format("the bridge did not answer within {} seconds",
                                     std::chrono::duration_cast<std::chrono::seconds>(*timeout).count()));
  auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Only a missing status counts as a transport failure. Qt also sets an error for a 404, but that
  // answer has a status and is returned as a Reply for the caller to judge.
  if (!status.isValid()) co_return core::fail(transportText(reply->error()));
  Reply out;
  out.status = status.toInt();
  auto reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
  out.statusText = reason.empty() ? std::to_string(out.status) : fmt::format("{} {}", out.status, reason);
  out.body = reply->readAll().toStdString();
  co_return out;
}

QCoro::Task<core::Result<Reply>> send(Bridge bridge, QByteArray verb, std::vector<std::string> segments,
                                      std::optional<std::string> jsonBody,
                                      std::optional<std::chrono::milliseconds> timeout) {
  // {"lights", "1"} becomes {username, "lights", "1"}, so the user name is percent-encoded and
  // checked for dot segments like the others.
  segments.insert(segments.begin(), bridge.username);
  auto url = bridgeUrl(bridge.address, segments);
  if (!url) co_return core::fail(url.error());
  auto request = fetch(std::move(verb), std::move(*url), std::move(jsonBody), timeout);
  co_return co_await std::move(request);
}

std::string withoutSecret(std::string text, const std::string& secret) {
  // An empty secret would match at every position, and the loop below would insert asterisks
  // without end.
  if (secret.empty()) return text;
  // The search resumes behind the three asterisks just written, so they are never matched again,
  // even by a secret of "*".
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

std::optional<std::string> refusal(const Reply& reply, const std::string& username) {
  if (reply.status < 200 || reply.status > 299)
    return withoutSecret(fmt::format("{} - {}", reply.statusText, reply.body), username);
  auto parsed = core::json::parse(reply.body);
  // A body that is not JSON is no refusal here: readResource parses it again and reports it with
  // its own text, while change accepts it. An empty array is accepted too.
  if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
  // One item of another shape makes the whole answer accepted, so a list that mixes successes and
  // errors is not a refusal.
  for (const auto& item : *parsed)
    if (!item.is_object() || item.size() != 1 || !item.contains("error") || !item["error"].is_object())
      return std::nullopt;
  const auto& first = parsed->front()["error"];
  if (first.contains("description") && first["description"].is_string())
    return withoutSecret(first["description"].get<std::string>(), username);
  return fmt::format("error {}", first.contains("type") ? first["type"].dump() : std::string("without a type"));
}

QCoro::Task<core::Result<Resource>> readResource(Bridge bridge, std::vector<std::string> segments, std::string failure,
                                                 std::string parseFailure, bool objectOnly,
                                                 std::optional<std::chrono::milliseconds> timeout) {
  // Copied before the bridge is moved into send, because masking the answer needs the name
  // afterwards.
  auto username = bridge.username;
  auto request = send(std::move(bridge), "GET", std::move(segments), std::nullopt, timeout);
  auto reply = co_await std::move(request);
  // `failure` and `parseFailure` are format strings read at run time and given one argument each;
  // a malformed one, or one asking for a second argument, makes fmt throw.
  if (!reply) co_return core::fail(fmt::format(fmt::runtime(failure), reply.error()));
  if (auto refused = refusal(*reply, username)) co_return core::fail(fmt::format(fmt::runtime(failure), *refused));
  auto parsed = core::json::parse(reply->body);
  if (!parsed) co_return core::fail(fmt::format(fmt::runtime(parseFailure), parsed.error()));
  if (objectOnly && !parsed->is_object())
    co_return core::fail(fmt::format(fmt::runtime(parseFailure), core::json::invalidType(*parsed, "a map")));
  co_return Resource{std::move(*parsed)};
}

QCoro::Task<core::Result<>> change(Bridge bridge, std::vector<std::string> segments, core::json::Json body,
                                   std::string failure, std::optional<std::chrono::milliseconds> timeout) {
  auto username = bridge.username;
  auto request = send(std::move(bridge), "PUT", std::move(segments), core::json::dump(body), timeout);
  auto reply = co_await std::move(request);
  if (!reply) co_return core::fail(fmt::format(fmt::runtime(failure), reply.error()));
  // Beyond this test the answer's body is not looked at, so success carries no data.
  if (auto refused = refusal(*reply, username)) co_return core::fail(fmt::format(fmt::runtime(failure), *refused));
  co_return core::Result<>{};
}

}  // namespace hue
