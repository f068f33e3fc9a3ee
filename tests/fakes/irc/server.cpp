/*
 * Each accepted socket becomes a numbered Connection in connections_, and the rest of the code
 * works on that map. Arriving bytes go through receive(), which logs each full line and passes it
 * to handle(), which updates the connection, answers through send() or relays to other
 * connections. A client signs in with PASS and then NICK, and has to JOIN a channel before its
 * PRIVMSG there is relayed. Calls from the test, such as say(), ping() and closeAll(), walk the
 * same map. Closing just asks the socket to disconnect; its disconnected signal then leads to
 * drop(), which removes the entry.
 */
#include "fakes/irc/server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>

#include <stdexcept>

#include <fmt/format.h>

namespace fakes {

namespace {

constexpr auto kWindow = std::chrono::seconds(30);
constexpr std::size_t kUserLimit = 20;
constexpr std::size_t kBroadcasterLimit = 100;
// Compared with QString::size(), so it counts UTF-16 units: a text of 500 passes, and an emoji
// outside the basic plane counts as two.
constexpr qsizetype kLongestText = 500;

QByteArray readFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
  return f.readAll();
}

// Splits at the first c alone, so later ones stay: "PRIVMSG #ann :a:b" with ':' gives "a:b".
// Without c the result is empty.
std::string afterFirst(const std::string& line, char c) {
  auto at = line.find(c);
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

}  // namespace

struct FakeIrc::Connection {
  int id = 0;
  QTcpSocket* socket = nullptr;  // owned by the server object
  bool tags = false;
  std::string token;
  std::string login;
  bool welcomed = false;
  std::set<std::string> channels;
  bool awaitingPong = false;
  bool superseded = false;  // a newer connection of its login took over after RECONNECT
  bool toldToReconnect = false;
  // Holds the times of accepted lines, oldest first; refused lines leave no entry.
  std::deque<core::Clock::time_point> sent;  // the sending limit's window
};

FakeIrc::FakeIrc(std::optional<Tls> tls) : tls_(tls.has_value()) {
  if (tls) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(readFile(tls->certificate), QSsl::Pem));
    // The algorithm is fixed to EC, so a PEM file with an RSA key would not load.
    config.setPrivateKey(QSslKey(readFile(tls->key), QSsl::Ec, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // the client shows no certificate
    server->setSslConfiguration(config);
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  // With TLS this signal comes once the handshake is done and the socket can be fetched;
  // newConnection would come too early.
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] { accept(); });
  if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fake IRC cannot listen");
  // Kept because refuse(false) must listen on the same port, and serverPort() gives 0 while the
  // server is closed.
  port_ = server_->serverPort();
}

FakeIrc::~FakeIrc() {
  // A socket destroyed while connected can still emit disconnected, which would call drop() on a
  // map being torn down, so the signals are cut first. The sockets themselves go with server_.
  for (auto& [id, c] : connections_) QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
  connections_.clear();
  server_->close();
}

quint16 FakeIrc::port() const { return port_; }

std::string FakeIrc::url() const {
  return tls_ ? fmt::format("ircs://localhost:{}", port()) : fmt::format("irc://127.0.0.1:{}", port());
}

void FakeIrc::addToken(std::string token, std::string login) { tokens_[std::move(token)] = std::move(login); }

std::vector<std::string> FakeIrc::log() const { return log_; }

int FakeIrc::joined(const std::string& channel) const {
  int n = 0;
  for (const auto& [id, c] : connections_) n += c->channels.contains(channel) && !c->superseded ? 1 : 0;
  return n;
}

// Counts superseded connections too, unlike the overload with a channel: after a takeover, the old
// and new reading sides give 2 here and 1 there.
int FakeIrc::readers() const {
  int n = 0;
  for (const auto& [id, c] : connections_) n += c->tags ? 1 : 0;
  return n;
}

int FakeIrc::readers(const std::string& channel) const {
  int n = 0;
  for (const auto& [id, c] : connections_) n += c->tags && c->channels.contains(channel) && !c->superseded ? 1 : 0;
  return n;
}

void FakeIrc::accept() {
  while (auto* socket = server_->nextPendingConnection()) {
    auto c = std::make_unique<Connection>();
    c->id = ++accepted_;
    c->socket = socket;
    socket->setParent(server_.get());
    const int id = c->id;
    // The handler captures the number rather than the Connection, so a signal arriving after
    // drop() finds no entry and does nothing.
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, id] {
      if (auto it = connections_.find(id); it != connections_.end()) receive(*it->second);
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this, id] { drop(id); });
    connections_[id] = std::move(c);
  }
}

void FakeIrc::receive(Connection& c) {
  // Copied because handle() may destroy c: disconnectFromHost() can emit disconnected at once, and
  // drop() then erases the entry. A line still lacking its LF stays in the socket's buffer.
  const int id = c.id;
  while (c.socket->canReadLine()) {
    auto bytes = c.socket->readLine().toStdString();
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    log_.push_back(fmt::format("{} {}", id, bytes));
    if (onLine) onLine(log_.back());
    handle(c, bytes);
    if (!connections_.contains(id)) return;  // closed while handling
  }
}

void FakeIrc::send(Connection& c, const std::string& line) {
  const auto bytes = line + "\r\n";
  c.socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void FakeIrc::drop(int id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  auto* socket = it->second->socket;
  connections_.erase(it);
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  // drop() runs inside the socket's own signal, so deleting it directly would destroy an object
  // still in use.
  socket->deleteLater();
}

// True also records the line, so call it last, once nothing else can reject the line. The window
// is shared by all channels of a connection while the limit follows the target: after 50 lines in
// its own channel, a login is refused elsewhere (50 >= 20) but may go on at home. A line sent at 0
// s stops counting at exactly 30 s.
bool FakeIrc::allowed(Connection& c, const std::string& channel) {
  const auto now = core::clock().now();
  while (!c.sent.empty() && now - c.sent.front() >= kWindow) c.sent.pop_front();
  const auto limit = channel == c.login ? kBroadcasterLimit : kUserLimit;
  if (c.sent.size() >= limit) return false;
  c.sent.push_back(now);
  return true;
}

void FakeIrc::handle(Connection& c, const std::string& line) {
  const auto word = line.substr(0, line.find(' '));
  if (word == "CAP") {
    const auto caps = afterFirst(line, ':');
    c.tags = caps.find("twitch.tv/tags") != std::string::npos;
    send(c, fmt::format(":tmi.twitch.tv CAP * ACK :{}", caps));
  } else if (word == "PASS") {
    // 11 is the length of "PASS oauth:", so "PASS oauth:abc" stores "abc", and addToken() takes
    // tokens without the prefix.
    c.token = line.starts_with("PASS oauth:") ? line.substr(11) : std::string();
  } else if (word == "NICK") {
    auto known = tokens_.find(c.token);
    if (known == tokens_.end()) {
      send(c, ":tmi.twitch.tv NOTICE * :Login authentication failed");
      // Pending bytes are written before the socket closes, so the client still gets the notice.
      c.socket->disconnectFromHost();
      return;
    }
    // The login comes from the token; the name given with NICK is ignored.
    c.login = known->second;
    c.welcomed = true;
    send(c, fmt::format(":tmi.twitch.tv 001 {} :Welcome, GLHF!", c.login));
    send(c, fmt::format(":tmi.twitch.tv 376 {} :>", c.login));
  } else if (word == "JOIN" && c.welcomed) {
    const auto channel = afterFirst(line, '#');
    c.channels.insert(channel);
    // Joining any channel retires the login's older connections in all their channels, but just
    // those that were sent RECONNECT. A client's second connection that was not told so keeps
    // receiving.
    for (auto& [id, other] : connections_)
      if (other.get() != &c && other->toldToReconnect && other->login == c.login) other->superseded = true;
    send(c, fmt::format(":{0}!{0}@{0}.tmi.twitch.tv JOIN #{1}", c.login, channel));
  } else if (word == "PING") {
    send(c, fmt::format(":tmi.twitch.tv PONG tmi.twitch.tv :{}", afterFirst(line, ':')));
  } else if (word == "PONG") {
    c.awaitingPong = false;
  } else if (word == "PRIVMSG" && c.welcomed) {
    const auto target = line.substr(8, line.find(' ', 8) - 8);
    const auto text = afterFirst(line, ':');
    if (!target.starts_with('#') || QString::fromStdString(text).size() > kLongestText) return;
    const auto channel = target.substr(1);
    // Both cases drop the line without a reply. The channel test comes first so that a line to a
    // channel not joined uses up none of the limit.
    if (!c.channels.contains(channel) || !allowed(c, channel)) return;
    const auto tags =
        fmt::format("badges={};color=;display-name={}", channel == c.login ? "broadcaster/1" : "", c.login);
    for (auto& [id, other] : connections_)
      if (other.get() != &c && other->channels.contains(channel) && !other->superseded)
        send(*other, fmt::format("{}:{}!{}@{}.tmi.twitch.tv PRIVMSG #{} :{}", other->tags ? "@" + tags + " " : "",
                                 c.login, c.login, c.login, channel, text));
  }
}

// Skips the length and rate limits, and the login needs neither a token nor a connection.
void FakeIrc::say(const std::string& channel, const std::string& login, const std::string& text,
                  const std::string& tags) {
  for (auto& [id, c] : connections_)
    if (c->channels.contains(channel) && !c->superseded)
      send(*c, fmt::format("{}:{}!{}@{}.tmi.twitch.tv PRIVMSG #{} :{}",
                           c->tags && !tags.empty() ? "@" + tags + " " : "", login, login, login, channel, text));
}

void FakeIrc::sendRaw(const std::string& line) {
  for (auto& [id, c] : connections_) send(*c, line);
}

void FakeIrc::ping() {
  for (auto& [id, c] : connections_) {
    c->awaitingPong = true;
    send(*c, "PING :tmi.twitch.tv");
    core::clock().runLater(
        pongWait,
        [this, id = id] {
          // Looked up again by number, since the connection may have closed during the wait.
          auto it = connections_.find(id);
          if (it != connections_.end() && it->second->awaitingPong) it->second->socket->disconnectFromHost();
        },
        "fake IRC PONG wait", lifetime_.view());
  }
}

void FakeIrc::reconnect() {
  for (auto& [id, c] : connections_) {
    c->toldToReconnect = true;
    send(*c, ":tmi.twitch.tv RECONNECT");
  }
}

void FakeIrc::closeAll() {
  // Sockets are collected first because disconnectFromHost() can run drop() at once, which would
  // erase entries from the map during the loop.
  std::vector<QTcpSocket*> sockets;
  for (auto& [id, c] : connections_) sockets.push_back(c->socket);
  for (auto* s : sockets) s->disconnectFromHost();
}

}  // namespace fakes

namespace fakes {

void FakeIrc::close(int connection) {
  if (auto it = connections_.find(connection); it != connections_.end()) it->second->socket->disconnectFromHost();
}

void FakeIrc::refuse(bool refusing) {
  if (refusing) {
    // Stops listening but leaves open connections running.
    server_->close();
  } else if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, port_)) {
    throw std::runtime_error("fake IRC cannot listen again");
  }
}

}  // namespace fakes
