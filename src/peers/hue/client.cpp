/*
 * Turns an operation on the bridge into one HTTP request and its answer into a result or an error.
 * The bridge comes from the shared state or from the saved file; `send` puts its user name in
 * front of the path, `bridgeUrl` checks the address and encodes the path, and `request` reports a
 * missing answer. `readResource` and `change` then pass the answer through `refusal`, because a
 * bridge can report an error in the body of a successful reply, and `framed` puts the reason into
 * the caller's failure text.
 */
#include "peers/hue/client.h"

#include <QHostAddress>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "peers/hue/credentials.h"

namespace hue {
namespace {

using core::json::Json;

core::Result<> invalidAddress(std::string_view address) {
  return core::fail(
      core::ErrorKind::BadInput,
      fmt::format("Invalid bridge address \"{}\": use an IP address or host name with an optional :port", address));
}

bool validPort(std::string_view port) {
  // Five digits at most keep std::stoi far from overflow: "99999" converts and is then refused by
  // the range test, as is "0".
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  auto value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

bool validHostName(std::string_view host) {
  // A host name may not have an empty label: ".a", "a." and "a..b" are all refused.
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos)
    return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

}  // namespace

core::Result<> checkBridgeAddress(std::string_view address) {
  if (address.empty()) return invalidAddress(address);
  // These characters would end the host part of the URL or, with '@', turn the text before it into
  // user info. Bytes from 0x7f up are refused too, so a name must be plain ASCII.
  for (unsigned char c : address)
    if (c == '/' || c == '?' || c == '#' || c == '@' || std::isspace(c) || c < 0x20 || c >= 0x7f)
      return invalidAddress(address);
  std::string_view host = address;
  std::string_view port;
  if (address.front() == '[') {
    auto close = address.find(']');
    if (close == std::string_view::npos) return invalidAddress(address);
    // For "[fe80::1]:8080" the bracket closes at 8, so the host is the 7 characters "fe80::1" and
    // the rest is ":8080".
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
  // The first colon splits host from port. An IPv6 address without brackets fails here: "fe80::1"
  // leaves ":1" as the port, which is not all digits.
  if (auto colon = address.find(':'); colon != std::string_view::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (!validPort(port)) return invalidAddress(address);
  }
  if (!validHostName(host)) return invalidAddress(address);
  return {};
}

core::Result<Bridge> bridgeFromState(SharedState& state) {
  // The lock is held until the return, so address and user name come from the same pairing; the
  // caller gets copies and needs no lock during its request.
  auto hue = state.lock();
  if (!hue->bridge_ip) return core::fail(core::ErrorKind::NotConnected, "Not connected to any bridge");
  if (!hue->username) return core::fail(core::ErrorKind::NotConnected, "Not authenticated with bridge");
  return Bridge{*hue->bridge_ip, *hue->username};
}

QCoro::Task<core::Result<Bridge>> bridgeFromFile() {
  auto reading = loadCredentialsOffThread();
  auto saved = co_await std::move(reading);
  if (!saved) co_return core::fail(core::ErrorKind::NotConnected, "No saved Hue credentials found");
  co_return Bridge{saved->bridge_ip, saved->username};
}

core::Result<std::string> bridgeUrl(std::string_view address, const std::vector<std::string>& segments) {
  if (auto checked = checkBridgeAddress(address); !checked) return core::fail(checked.error());
  auto url = fmt::format("http://{}/api", address);
  for (const auto& segment : segments) {
    // Encoded or not, a dot segment is resolved on the way and would climb out of its resource.
    if (segment == "." || segment == "..")
      return core::fail(core::ErrorKind::BadInput, fmt::format("\"{}\" is not a valid id", segment));
    url += "/" + core::http::percentEncode(segment);
  }
  return url;
}

QCoro::Task<core::Result<core::http::Reply>> request(std::string method, std::string url,
                                                     std::optional<std::string> jsonBody,
                                                     std::chrono::milliseconds timeout) {
  core::http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(jsonBody);
  r.timeout = timeout;
  r.peer = "Hue";
  auto sending = core::http::send(std::move(r));
  auto reply = co_await std::move(sending);
  // An answer with any status counts as a success here; judging it is left to `refusal`.
  if (reply.sent) co_return reply;
  // The text gives whole seconds, cut off rather than rounded: 5000 ms reads as 5, 1500 ms would
  // read as 1.
  if (reply.timedOut)
    co_return core::fail(reply.failure(
        fmt::format("no answer within {} seconds", std::chrono::duration_cast<std::chrono::seconds>(timeout).count())));
  co_return core::fail(reply.failure(reply.cause));
}

QCoro::Task<core::Result<core::http::Reply>> send(Bridge bridge, std::string method, std::vector<std::string> segments,
                                                  std::optional<std::string> jsonBody,
                                                  std::chrono::milliseconds timeout) {
  // Inserted before the URL is built, so the user name is encoded and checked for dot segments
  // like the rest.
  segments.insert(segments.begin(), bridge.username);
  auto url = bridgeUrl(bridge.address, segments);
  if (!url) co_return core::fail(url.error());
  auto sending = request(std::move(method), std::move(*url), std::move(jsonBody), timeout);
  co_return co_await std::move(sending);
}

std::string withoutSecret(std::string text, const std::string& secret) {
  // An empty secret would match at every position and the loop below would lengthen the text
  // without end.
  if (secret.empty()) return text;
  // The search resumes behind the three asterisks just written, so the mask is never searched
  // again. With the secret "ab", "xaby" becomes "x***y".
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

std::optional<core::Error> refusal(const core::http::Reply& reply, const std::string& username) {
  if (!reply.success())
    return reply.failure(withoutSecret(fmt::format("{} - {}", reply.statusText(), reply.readableBody()), username));
  auto parsed = core::json::parse(reply.body);
  // Error items come in an array, so any other body is no refusal. A body that is not JSON passes
  // as well; `readResource` parses it again and reports that itself.
  if (!parsed || !parsed->is_array()) return std::nullopt;
  // The bridge answers a change item by item and applies what it accepts: one refused item (a
  // value beyond its scale, an attribute the light lacks) means the change was not made as asked.
  const Json* refused = nullptr;
  for (const auto& item : *parsed) {
    // Only an object whose single key is "error" counts, so a resource that merely has such a
    // member among others is not taken for a refusal.
    if (item.is_object() && item.size() == 1 && item.contains("error") && item["error"].is_object()) {
      refused = &item["error"];
      break;
    }
  }
  if (!refused) return std::nullopt;
  const auto& first = *refused;
  // Error 3 is the bridge's "resource not available".
  const auto kind = first.value("type", Json()) == 3 ? core::ErrorKind::NotFound : core::ErrorKind::Refused;
  // Without a text description the type stands in: an error holding only type 7 reads "error 7".
  if (first.contains("description") && first["description"].is_string())
    return core::Error{kind, reply.status, withoutSecret(first["description"].get<std::string>(), username)};
  return core::Error{
      kind, reply.status,
      fmt::format("error {}", first.contains("type") ? first["type"].dump() : std::string("without a type"))};
}

core::Error framed(core::Error error, std::string_view failure) {
  // The pattern is known only at run time and must be a valid format string with a place for the
  // reason. The error's kind and status stay as they were.
  error.text = fmt::format(fmt::runtime(failure), error.text);
  return error;
}

QCoro::Task<core::Result<Resource>> readResource(Bridge bridge, std::vector<std::string> segments, std::string failure,
                                                 std::string parseFailure, bool objectOnly,
                                                 std::chrono::milliseconds timeout) {
  // Kept because `send` takes the bridge away, and `refusal` needs the name to mask it.
  auto username = bridge.username;
  auto sending = send(std::move(bridge), "GET", std::move(segments), std::nullopt, timeout);
  auto reply = co_await std::move(sending);
  if (!reply) co_return core::fail(framed(std::move(reply.error()), failure));
  if (auto refused = refusal(*reply, username)) co_return core::fail(framed(std::move(*refused), failure));
  auto parsed = core::json::parse(reply->body);
  if (!parsed) co_return core::fail(framed(std::move(parsed.error()), parseFailure));
  if (objectOnly && !parsed->is_object())
    co_return core::fail(core::ErrorKind::BadInput,
                         fmt::format(fmt::runtime(parseFailure), core::json::invalidType(*parsed, "a map")));
  co_return Resource{std::move(*parsed)};
}

QCoro::Task<core::Result<Resource>> readListing(SharedState& state, std::string kind, std::string what) {
  auto bridge = bridgeFromState(state);
  if (!bridge) co_return core::fail(bridge.error());
  // The doubled braces survive this first formatting as "{}", the place `framed` fills later:
  // "lights" gives "Failed to get lights: {}". A brace in `what` would become part of that
  // pattern.
  auto reading = readResource(std::move(*bridge), {kind}, fmt::format("Failed to get {}: {{}}", what),
                              fmt::format("Failed to parse {} response: {{}}", what), true);
  co_return co_await std::move(reading);
}

QCoro::Task<core::Result<>> change(Bridge bridge, std::vector<std::string> segments, core::json::Json body,
                                   std::string failure, std::chrono::milliseconds timeout) {
  auto username = bridge.username;
  auto sending = send(std::move(bridge), "PUT", std::move(segments), core::json::dump(body), timeout);
  auto reply = co_await std::move(sending);
  if (!reply) co_return core::fail(framed(std::move(reply.error()), failure));
  // An accepted answer's body is dropped; the caller learns only that the whole change was taken.
  if (auto refused = refusal(*reply, username)) co_return core::fail(framed(std::move(*refused), failure));
  co_return core::Result<>{};
}

}  // namespace hue
