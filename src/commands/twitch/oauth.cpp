/*
 * Takes a browser sign-in from its address to the waiting caller. authorizeUrl puts the port,
 * scopes and state into the address; RedirectListener serves a page to the browser's redirect,
 * then accepts a token or an error from a later request to /complete that carries the same state.
 * That outcome is posted to the event loop, where handOver matches it with the sign-in waiting in
 * OAUTH_SENDER. The sign-in must be in that slot by then, or the outcome is dropped with a log
 * line.
 */
#include "commands/twitch/oauth.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>

#include <fmt/format.h>

#include "commands/twitch/api.h"
#include "core/endpoint.h"
#include "core/http.h"
#include "core/logging.h"
#include "platform/opener.h"

namespace twitch {

const std::vector<std::string> kBroadcasterScopes = {
    "user:read:email",        "channel:read:redemptions", "channel:manage:redemptions", "channel:read:subscriptions",
    "channel:read:polls",     "channel:manage:polls",     "channel:read:predictions",   "channel:manage:predictions",
    "channel:manage:broadcast", "channel:manage:raids",   "moderator:read:chatters",    "moderator:read:followers",
    "user:read:follows",      "bits:read",                "chat:read",                  "chat:edit",
    "clips:edit"};
const std::vector<std::string> kBotScopes = {"chat:read", "chat:edit"};

namespace {

auto logger() { return core::log("twitch"); }

// Percent-decoded text; the undecoded text when the bytes are not UTF-8.
std::string decodeComponent(const std::string& raw) {
  // Turns %XX into bytes but leaves a plus sign as it is.
  QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder runs during this conversion to QString, so hasError() tells something only after
  // it. The text itself is not used further.
  QString text = utf8(bytes);
  if (utf8.hasError()) return raw;
  return bytes.toStdString();
}

// The first value of `key` in a query, decoded.
std::optional<std::string> queryValue(const std::string& query, std::string_view key) {
  std::size_t start = 0;
  // After the last pair, start lands one past the size and ends the loop: "a=1&b=2" has 7
  // characters, and start goes 0, 4, 8.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view pair(query.data() + start, end - start);
    auto eq = pair.find('=');
    // Without an equals sign, substr takes the whole pair, so a bare "token" counts as present
    // with an empty value. Keys are compared undecoded.
    if (pair.substr(0, eq) == key)
      return decodeComponent(eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
    start = end + 1;
  }
  return std::nullopt;
}

// Hands the outcome to the waiting sign-in whose state it carries.
QCoro::Task<> handOver(std::string state, OAuthOutcome outcome) {
  auto slot = co_await OAUTH_SENDER().lock();
  // A state that does not match leaves the slot untouched, so a late answer to an earlier sign-in
  // cannot end the current one.
  if (*slot && sameSecret((*slot)->state, state)) {
    // Taken out and the slot emptied before sending, so one sign-in receives at most one outcome.
    auto pending = std::move(**slot);
    slot->reset();
    pending.sender->send(std::move(outcome));
    logger()->info("Token sent to OAuth handler successfully");
  } else {
    logger()->error("No OAuth sender available!");
  }
}

}  // namespace

core::AsyncGuarded<std::optional<PendingSignIn>>& OAUTH_SENDER() {
  // Allocated and not deleted, so the slot stays valid even while static objects are destroyed at
  // exit.
  static auto* slot = new core::AsyncGuarded<std::optional<PendingSignIn>>();
  return *slot;
}

SignInHooks& signInHooks() {
  // Returned by reference, so a caller can replace the way the address is opened.
  static SignInHooks hooks{[](const std::string& url) { return platform::openUrl(url); }};
  return hooks;
}

std::string newSignInState() {
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::string out;
  // Padding to eight digits fixes the length: eight 32-bit words give 64 hex characters, and the
  // word 0x1f becomes "0000001f".
  for (auto w : words) out += fmt::format("{:08x}", w);
  return out;
}

// Goes through the longer text to its end instead of stopping at the first difference, so the time
// taken does not tell how much matched. Differing lengths set diff at the start; otherwise a text
// and the same text with a zero byte added would compare equal. Two empty texts are equal.
bool sameSecret(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

std::string pageAnswer() {
  auto page = callbackPage();
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: keep-alive\r\n\r\n{}",
                     page.size(), page);
}

core::Result<std::unique_ptr<RedirectListener>> RedirectListener::open(std::string expectedState) {
  std::unique_ptr<RedirectListener> listener(new RedirectListener(std::move(expectedState)));
  // The callback keeps a plain pointer to the listener. It stays valid when the unique_ptr is
  // handed to the caller, because the object itself does not move.
  auto server = shell::LoopbackServer::open(
      kRedirectPorts, [self = listener.get()](const shell::LoopbackServer::Request& r) { return self->handle(r); });
  if (!server) return core::fail(std::move(server.error()));
  listener->server_ = std::move(*server);
  return listener;
}

// Needs the server that open() stored.
void RedirectListener::start() {
  logger()->info("OAuth redirect server listening on port {}", port());
  logger()->info("Waiting for OAuth redirect connection...");
  server_->start();
}

shell::LoopbackServer::Answer RedirectListener::handle(const shell::LoopbackServer::Request& request) {
  using Answer = shell::LoopbackServer::Answer;
  // Guards done_ and pageServed_, so that two requests arriving together cannot both deliver an
  // outcome.
  std::lock_guard lock(mutex_);
  logger()->info(fmt::runtime(pageServed_ ? "Accepted completion connection from {}" : "Accepted connection from {}"),
                 request.peer);
  if (done_) return Answer::bytes(kRefusal);
  // Only the browser's redirect gets the page: whatever else reaches the port first (another
  // site's image, a bare connect) is turned away and the wait goes on.
  if (request.method == "GET" && request.path == "/auth/callback") {
    pageServed_ = true;
    logger()->info("Received OAuth redirect request: {} {}", request.method, request.path);
    logger()->info("Served OAuth callback page, waiting for token completion request...");
    return Answer::bytes(pageAnswer());
  }
  logger()->info("Received request: {} {}", request.method, request.path);
  std::optional<OAuthOutcome> outcome;
  // A request without a state yields "", which would equal an empty expected state; the last test
  // rules that match out.
  if (request.method == "GET" && request.path == "/complete" &&
      sameSecret(queryValue(request.query, "state").value_or(""), expectedState_) && !expectedState_.empty()) {
    // A token wins if the query carries an error too.
    if (auto token = queryValue(request.query, "token")) {
      logger()->info("Extracted token (length: {})", token->size());
      outcome = *token;
    } else if (auto error = queryValue(request.query, "error")) {
      auto description = queryValue(request.query, "error_description").value_or("");
      logger()->warn("Sign-in refused by Twitch: {}", *error);
      outcome = core::fail(core::ErrorKind::Refused, description.empty() ? *error : description);
    }
  }
  // A wrong state, or neither token nor error, leaves done_ unset, so the listener keeps waiting.
  if (!outcome) {
    logger()->info("Responding 404 to non-token request");
    return Answer::bytes(kRefusal);
  }
  // The waiting sign-in lives on the event loop.
  core::post([state = expectedState_, outcome = std::move(*outcome)]() mutable {
    core::spawn(handOver(std::move(state), std::move(outcome)), "OAuth hand-over");
  });
  logger()->info("OAuth redirect server shutting down");
  done_ = true;
  server_->stop();
  return Answer::bytes(kCompletionAnswer);
}

namespace {
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}
}  // namespace

std::string withStateMasked(std::string url) {
  constexpr std::string_view key = "state=";
  for (auto at = url.find(key); at != std::string::npos; at = url.find(key, at + 1)) {
    // Passes over longer names that merely end in the key, such as "mystate=".
    // "?a=1&state=xyz&b=2" becomes "?a=1&state=***&b=2".
    if (at != 0 && url[at - 1] != '?' && url[at - 1] != '&') continue;
    const auto start = at + key.size();
    // When the state comes last, find gives npos, the largest value, and min picks the end of the
    // text.
    const auto end = std::min(url.find('&', start), url.size());
    url.replace(start, end - start, "***");
  }
  return url;
}

// The port must be the one the listener has open, or the browser's redirect will not reach it.
std::string encodedRedirect(std::uint16_t port) {
  return core::http::percentEncode(fmt::format("http://localhost:{}/auth/callback", port));
}

std::string authorizeUrl(std::uint16_t port, const std::vector<std::string>& scopes, const std::string& state,
                         const std::string& extra) {
  // The scopes are joined with an already encoded space. extra is appended unchanged, so it must
  // be encoded and begin with "&" unless empty.
  return fmt::format("{}/oauth2/authorize?client_id={}&redirect_uri={}&response_type=token&scope={}&state={}{}",
                     core::endpoint("TWITCH_ID"), CLIENT_ID, encodedRedirect(port), join(scopes, "%20"), state, extra);
}

}  // namespace twitch
