#include "commands/twitch/oauth.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <fmt/format.h>

#include "commands/twitch/api.h"
#include "core/endpoint.h"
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

constexpr qint64 kLineLimit = 8192;

struct RequestLine {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", may be empty
};

RequestLine splitRequestLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  RequestLine out;
  auto firstSpace = line.find(' ');
  out.method = line.substr(0, firstSpace);
  std::string target;
  if (firstSpace != std::string::npos) {
    auto secondSpace = line.find(' ', firstSpace + 1);
    target = line.substr(firstSpace + 1, secondSpace == std::string::npos ? std::string::npos : secondSpace - firstSpace - 1);
  }
  auto question = target.find('?');
  out.path = target.substr(0, question);
  if (question != std::string::npos) out.query = target.substr(question + 1);
  return out;
}

// Percent-decoded text; the undecoded text when the bytes are not UTF-8.
std::string decodeComponent(const std::string& raw) {
  QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) return raw;
  return bytes.toStdString();
}

// The first value of `key` in a query, decoded.
std::optional<std::string> queryValue(const std::string& query, std::string_view key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view pair(query.data() + start, end - start);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key)
      return decodeComponent(eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
    start = end + 1;
  }
  return std::nullopt;
}

void answer(QTcpSocket* socket, std::string_view bytes) {
  socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
  socket->flush();
  socket->disconnectFromHost();
}

// Hands the outcome to the waiting sign-in whose state it carries.
QCoro::Task<> handOver(std::string state, OAuthOutcome outcome) {
  auto slot = co_await OAUTH_SENDER().lock();
  if (*slot && sameSecret((*slot)->state, state)) {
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
  static auto* slot = new core::AsyncGuarded<std::optional<PendingSignIn>>();
  return *slot;
}

SignInHooks& signInHooks() {
  static SignInHooks hooks{[](const std::string& url) { return platform::openUrl(url); }};
  return hooks;
}

std::string newSignInState() {
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::string out;
  for (auto w : words) out += fmt::format("{:08x}", w);
  return out;
}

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
  auto bind = [](const QHostAddress& address, quint16 port) -> std::unique_ptr<QTcpServer> {
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(address, port)) return nullptr;
    return server;
  };
  std::unique_ptr<QTcpServer> v4;
  for (auto port : kRedirectPorts)
    if ((v4 = bind(QHostAddress::LocalHost, port))) break;
  if (!v4) v4 = bind(QHostAddress::LocalHost, 0);
  if (!v4 || v4->serverPort() == 0) return core::fail("no loopback port could be bound");
  auto port = v4->serverPort();
  // The redirect names "localhost", which the browser may resolve to ::1 first.
  auto v6 = bind(QHostAddress::LocalHostIPv6, port);
  return std::unique_ptr<RedirectListener>(
      new RedirectListener(std::move(expectedState), std::move(v4), std::move(v6), port));
}

RedirectListener::RedirectListener(std::string expectedState, std::unique_ptr<QTcpServer> v4,
                                   std::unique_ptr<QTcpServer> v6, std::uint16_t port)
    : expectedState_(std::move(expectedState)), v4_(std::move(v4)), v6_(std::move(v6)), port_(port) {}

RedirectListener::~RedirectListener() {
  // Sockets go with their servers; let none call back into a listener that is going away, and
  // push out what was already written.
  for (auto* server : {v4_.get(), v6_.get()}) {
    if (!server) continue;
    server->disconnect();
    for (auto* socket : server->findChildren<QTcpSocket*>()) {
      socket->disconnect();
      socket->flush();
    }
  }
}

void RedirectListener::start() {
  logger()->info("OAuth redirect server listening on port {}", port_);
  logger()->info("Waiting for OAuth redirect connection...");
  for (auto* server : {v4_.get(), v6_.get()}) {
    if (!server) continue;
    QObject::connect(server, &QTcpServer::newConnection, server, [this, server] { accept(server); });
    QObject::connect(server, &QTcpServer::acceptError, server, [server](QAbstractSocket::SocketError) {
      logger()->error("Failed to accept completion connection: {}", server->errorString().toStdString());
    });
  }
}

void RedirectListener::accept(QTcpServer* server) {
  while (server->hasPendingConnections()) {
    QTcpSocket* socket = server->nextPendingConnection();
    if (!socket) break;
    auto peer = fmt::format("{}:{}", socket->peerAddress().toString().toStdString(), socket->peerPort());
    logger()->info(fmt::runtime(pageServed_ ? "Accepted completion connection from {}" : "Accepted connection from {}"), peer);
    auto onData = [this, socket] {
      if (socket->property("handled").toBool()) {
        socket->readAll();  // unread input would turn our close into a reset
        return;
      }
      bool closed = socket->state() != QAbstractSocket::ConnectedState;
      if (socket->canReadLine() || socket->bytesAvailable() >= kLineLimit || closed) handle(socket);
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, onData);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, onData] {
      onData();
      socket->deleteLater();
    });
    if (socket->bytesAvailable() > 0) onData();
  }
}

void RedirectListener::handle(QTcpSocket* socket) {
  socket->setProperty("handled", true);
  auto request = splitRequestLine(socket->readLine(kLineLimit).toStdString());
  socket->readAll();
  if (done_) {
    answer(socket, kRefusal);
    return;
  }
  if (!pageServed_) {
    pageServed_ = true;
    logger()->info("Received OAuth redirect request: {} {}", request.method, request.path);
    answer(socket, pageAnswer());
    logger()->info("Served OAuth callback page, waiting for token completion request...");
    return;
  }
  logger()->info("Received request: {} {}", request.method, request.path);
  std::optional<OAuthOutcome> outcome;
  if (request.path == "/complete" && sameSecret(queryValue(request.query, "state").value_or(""), expectedState_) &&
      !expectedState_.empty()) {
    if (auto token = queryValue(request.query, "token")) {
      logger()->info("Extracted token (length: {})", token->size());
      outcome = *token;
    } else if (auto error = queryValue(request.query, "error")) {
      auto description = queryValue(request.query, "error_description").value_or("");
      logger()->warn("Sign-in refused by Twitch: {}", *error);
      outcome = core::fail(description.empty() ? *error : description);
    }
  }
  if (!outcome) {
    logger()->info("Responding 404 to non-token request");
    answer(socket, kRefusal);
    return;
  }
  core::spawn(handOver(expectedState_, std::move(*outcome)), "OAuth hand-over");
  answer(socket, kCompletionAnswer);
  logger()->info("OAuth redirect server shutting down");
  finish();
}

void RedirectListener::finish() {
  done_ = true;
  for (auto* server : {v4_.get(), v6_.get()})
    if (server) server->close();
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

std::string encodedRedirect(std::uint16_t port) {
  std::string out;
  for (char c : fmt::format("http://localhost:{}/auth/callback", port)) {
    if (c == ':')
      out += "%3A";
    else if (c == '/')
      out += "%2F";
    else
      out += c;
  }
  return out;
}

std::string authorizeUrl(std::uint16_t port, const std::vector<std::string>& scopes, const std::string& state,
                         const std::string& extra) {
  return fmt::format("{}/oauth2/authorize?client_id={}&redirect_uri={}&response_type=token&scope={}&state={}{}",
                     core::endpoint("TWITCH_ID"), CLIENT_ID, encodedRedirect(port), join(scopes, "%20"), state, extra);
}

}  // namespace twitch
