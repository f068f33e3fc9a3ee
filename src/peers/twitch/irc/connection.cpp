#include "peers/twitch/irc/connection.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QUrl>

#include <chrono>
#include <functional>

#include "core/async.h"
#include "core/clock.h"
#include "core/deadline.h"
#include "core/socket_reader.h"
#include "core/tls.h"

namespace twitch_chat {

namespace {

using namespace std::chrono_literals;

constexpr core::Clock::duration kLimit = 10s;
// A line longer than this without an end is no IRC line: the connection is given up rather than
// buffered without bound.
constexpr qint64 kLongestLine = 64 * 1024;
// What the socket takes from the system before it is read. Without a bound Qt takes in whatever
// arrives, and every look for a line end scans all of it again: a peer sending hundreds of MiB
// without one held the event loop for seconds. With it, the kernel holds the rest back.
constexpr qint64 kReadBuffer = 4 * kLongestLine;

using Check = std::function<std::optional<core::Result<>>()>;

// Waits until `check` has an outcome, asking it again on every signal of the socket; a socket
// error ends the wait with the socket's description unless `check` already has one. With a limit,
// at most that long on the clock.
QCoro::Task<core::Result<>> settle(QSslSocket& socket, Check check, std::optional<core::Clock::duration> limit) {
  if (auto now = check()) co_return *now;
  auto [tx, rx] = core::OneShot<core::Result<>>::make();
  QObject scope;
  auto poke = [&check, sender = tx.get()] {
    if (auto now = check()) sender->send(*now);
  };
  QObject::connect(&socket, &QAbstractSocket::connected, &scope, poke);
  QObject::connect(&socket, &QAbstractSocket::stateChanged, &scope, poke);
  QObject::connect(&socket, &QIODevice::readyRead, &scope, poke);
  QObject::connect(&socket, &QIODevice::bytesWritten, &scope, poke);
  QObject::connect(&socket, &QSslSocket::encrypted, &scope, poke);
  QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, &scope, poke);
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &scope,
                   [&socket, &check, sender = tx.get()](QAbstractSocket::SocketError) {
                     if (auto now = check()) sender->send(*now);
                     else sender->send(core::fail(core::ErrorKind::Transport, socket.errorString().toStdString()));
                   });
  core::Lifetime waiting;
  if (limit)
    core::sendAfter<core::Result<>>(*limit, waiting.view(), tx, core::fail(core::ErrorKind::TimedOut, "timed out"),
                                    "chat connection time-out");
  auto got = co_await rx;
  waiting.end();
  QObject::disconnect(&socket, nullptr, &scope, nullptr);
  if (!got) co_return core::fail(core::ErrorKind::Transport, "connection gone");
  co_return std::move(*got);
}

bool isLoopback(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

std::string clean(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 2);
  for (char c : line)
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  out += "\r\n";
  return out;
}

}  // namespace

// What one read gives: a line with its terminator, the end of the lines (the peer closed), or the
// error the read failed with.
using Read = core::Result<std::optional<std::string>>;

// The socket's lines, taken off it as they come, but never more than kQueuedBytes ahead of the
// reader: the rest stays in the socket's bounded buffer, and the kernel holds back what follows.
struct IrcLine::Lines {
  static constexpr std::size_t kQueuedBytes = kLongestLine;

  explicit Lines(QSslSocket* socket) : socket(socket) {}

  QSslSocket* socket;
  core::SocketReader<Read> reader;
  std::size_t queued = 0;
  // How the lines end, once the socket told it: handed on after the lines before it.
  std::optional<Read> end;
  // The end once read: every later read gives it again.
  std::optional<Read> last;

  void drain() {
    while (queued < kQueuedBytes && socket->canReadLine()) {
      auto line = socket->readLine().toStdString();
      queued += line.size();
      reader.push(std::optional<std::string>(std::move(line)));
    }
    if (socket->canReadLine() || reader.ended()) return;
    if (socket->bytesAvailable() > kLongestLine)
      reader.push(core::fail(core::ErrorKind::BadInput, "line too long"), true);
    else if (end) reader.push(*end, true);
  }

  // The socket ended: the peer closing (or a socket already gone) is the end of the lines, any
  // other error a failed read.
  void ended(std::optional<QAbstractSocket::SocketError> error) {
    if (!end) {
      if (!error || *error == QAbstractSocket::RemoteHostClosedError ||
          socket->state() == QAbstractSocket::UnconnectedState)
        end = Read(std::optional<std::string>());
      else end = core::fail(core::ErrorKind::Transport, socket->errorString().toStdString());
    }
    drain();
  }

  Read taken(Read read) {
    if (read && *read) {
      queued -= (*read)->size();
      drain();
    } else {
      last = read;
    }
    return read;
  }
};

namespace {

QCoro::Task<> interruptAfter(core::Clock::duration limit, std::weak_ptr<IrcLine::Lines> weak,
                             core::Lifetime::View reading);

}  // namespace

IrcLine::IrcLine(std::unique_ptr<QSslSocket> socket)
    : socket_(std::move(socket)), lines_(std::make_shared<Lines>(socket_.get())) {
  QSslSocket* s = socket_.get();
  QObject::connect(s, &QIODevice::readyRead, s, [lines = lines_] { lines->drain(); });
  QObject::connect(s, &QAbstractSocket::errorOccurred, s,
                   [lines = lines_](QAbstractSocket::SocketError error) { lines->ended(error); });
  QObject::connect(s, &QAbstractSocket::stateChanged, s, [lines = lines_](QAbstractSocket::SocketState state) {
    if (state == QAbstractSocket::UnconnectedState) lines->ended(std::nullopt);
  });
  // What came with the handshake.
  lines_->drain();
  if (s->state() == QAbstractSocket::UnconnectedState) lines_->ended(std::nullopt);
}

IrcLine::~IrcLine() {
  if (socket_) socket_->abort();
}
IrcLine::IrcLine(IrcLine&&) noexcept = default;
IrcLine& IrcLine::operator=(IrcLine&&) noexcept = default;

QCoro::Task<core::Result<IrcLine>> IrcLine::open(std::string url) {
  const QUrl address(QString::fromStdString(url));
  const bool tls = address.scheme() == "ircs";
  if (!tls && address.scheme() != "irc") co_return core::fail(core::ErrorKind::BadInput, "not an IRC address");
  const QString host = address.host();
  if (!tls && !isLoopback(host))
    co_return core::fail(core::ErrorKind::Refused, "plain IRC is only allowed to loopback");
  const auto port = static_cast<quint16>(address.port(tls ? 6697 : 6667));

  auto socket = std::make_unique<QSslSocket>();
  auto* s = socket.get();
  s->setReadBufferSize(kReadBuffer);
  if (tls) {
    s->setSslConfiguration(core::tls::clientConfiguration());
    s->connectToHostEncrypted(host, port);
  } else {
    s->connectToHost(host, port);
  }
  Check ready = [s, tls]() -> std::optional<core::Result<>> {
    if (tls ? s->isEncrypted() : s->state() == QAbstractSocket::ConnectedState) return core::Result<>{};
    // The state turns before the error is known: a refusal waits for its own signal, so the text
    // says what happened rather than "Unknown error".
    if (s->state() == QAbstractSocket::UnconnectedState && s->error() != QAbstractSocket::UnknownSocketError)
      return core::fail(core::ErrorKind::Transport, s->errorString().toStdString());
    return std::nullopt;
  };
  auto waiting = settle(*s, ready, kLimit);
  auto opened = co_await std::move(waiting);
  if (!opened) {
    s->abort();
    co_return core::fail(std::move(opened.error()));
  }
  co_return IrcLine(std::move(socket));
}

QCoro::Task<core::Result<>> IrcLine::write(std::string_view line) {
  post(line);
  auto* s = socket_.get();
  Check flushed = [s]() -> std::optional<core::Result<>> {
    if (s->bytesToWrite() == 0 && s->encryptedBytesToWrite() == 0) return core::Result<>{};
    if (s->state() != QAbstractSocket::ConnectedState)
      return core::fail(core::ErrorKind::Transport, s->errorString().toStdString());
    return std::nullopt;
  };
  auto waiting = settle(*s, flushed, kLimit);
  co_return co_await std::move(waiting);
}

void IrcLine::post(std::string_view line) {
  const auto bytes = clean(line);
  socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::optional<std::string> IrcLine::bufferedLine() {
  const Read* next = lines_->reader.peek();
  if (!next || !*next || !**next) return std::nullopt;
  auto read = lines_->taken(std::move(*lines_->reader.take()));
  return std::move(*read);
}

namespace {

QCoro::Task<> interruptAfter(core::Clock::duration limit, std::weak_ptr<IrcLine::Lines> weak,
                             core::Lifetime::View reading) {
  auto pause = core::clock().sleep(limit, std::move(reading));
  if (!co_await std::move(pause)) co_return;
  if (auto lines = weak.lock()) lines->reader.interrupt();
}

}  // namespace

QCoro::Task<core::Result<std::optional<std::string>>> IrcLine::readLine(
    std::optional<std::chrono::milliseconds> limit) {
  auto lines = lines_;
  if (lines->last) co_return *lines->last;
  // Ends with this read: its time-out is called off, and interrupts no later read.
  core::Lifetime read;
  if (limit && lines->reader.empty()) core::spawn(interruptAfter(*limit, lines, read.view()), "chat read time-out");
  auto reading = lines->reader.next();
  auto got = co_await std::move(reading);
  read.end();
  if (!got) co_return core::fail(core::ErrorKind::TimedOut, "timed out");
  co_return lines->taken(std::move(*got));
}

void IrcLine::close() { socket_->abort(); }

}  // namespace twitch_chat
