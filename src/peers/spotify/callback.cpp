/*
 * Runs the sign-in's listener as one coroutine: it accepts a connection, reads once, turns the
 * bytes into an outcome with callbackOutcome, renders that outcome with callbackAnswer, and passes
 * it on through the slot's sender. The parsing and the answer are plain functions of their input;
 * only run_callback_server touches sockets. Its waits all go through wakeOn, which leaves a sender
 * in the slot so that stop() can end them. The answer is queued before the outcome is sent, and
 * the socket is kept until it has closed.
 */
#include "peers/spotify/callback.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <cctype>

#include <fmt/format.h>

#include "core/files.h"
#include "core/logging.h"
#include "shell/loopback_server.h"

namespace spotify {
namespace {

using core::fail;

// Compared as a prefix of the whole request target, so the query need not be cut off first.
constexpr std::string_view kCallbackPath = "/callback";
constexpr qint64 kMostRead = 4096;

// "%" and two hexadecimal digits become that byte; anything else stays, "+" included. A result
// that is not UTF-8 is the empty text.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bounds test makes a cut-off escape such as a final "%4" stay as it is. The cast is
    // needed because isxdigit is undefined for negative char values.
    const auto hex = [&](std::size_t at) {
      return at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]));
    };
    // In "a%20b" the escape at index 1 gives stoi("20", 16) = 32, a space; adding 2 and the loop's
    // own step lead to "b" at index 4. Output is not scanned again, so "%2541" becomes "%41".
    if (text[i] == '%' && hex(i + 1) && hex(i + 2)) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  // Checked on the whole result, since one character may span several escapes: "%C3%A9" is valid,
  // "%C3" alone is not.
  return core::files::isUtf8(out) ? out : std::string();
}

// The failure text can hold the request's own "error" value, which must show as text and not act
// as markup. Only input characters are examined, so the "&" of an added entity is not escaped
// again: "<&" gives "&lt;&amp;".
std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string page(std::string_view title, std::string_view icon, std::string_view heading, std::string_view colour,
                 std::string_view message) {
  // Doubled braces are fmt's spelling of literal ones. The colour comes before the icon in the
  // arguments because the style block precedes the body. Nothing is escaped here; callers do that.
  return fmt::format(
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>{}</title>\n<style>\n"
      "body {{ font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; display: flex; "
      "justify-content: center; align-items: center; height: 100vh; margin: 0; background: #191414; color: white; }}\n"
      ".container {{ text-align: center; }}\n"
      ".icon {{ font-size: 64px; margin-bottom: 20px; }}\n"
      "h1 {{ color: {}; margin-bottom: 10px; }}\n"
      "p {{ color: #b3b3b3; }}\n"
      "</style>\n</head>\n<body>\n<div class=\"container\">\n<div class=\"icon\">{}</div>\n<h1>{}</h1>\n<p>{}</p>\n"
      "</div>\n</body>\n</html>\n",
      title, colour, icon, heading, message);
}

// Whether a field of the head (the lines after the first, up to an empty one) is Host.
bool namesHost(const QString& request) {
  const auto lines = request.split(QStringLiteral("\r\n"));
  // Starts at 1 to skip the request line. A line without a colon comes back whole from section(),
  // so the contains() test keeps a bare "Host" from counting.
  for (qsizetype i = 1; i < lines.size() && !lines[i].isEmpty(); ++i)
    if (lines[i].section(QChar(':'), 0, 0).compare(QStringLiteral("Host"), Qt::CaseInsensitive) == 0 &&
        lines[i].contains(QChar(':')))
      return true;
  return false;
}

// Waits for a signal that `hook` connects to the sender it is given, or for the slot's stop;
// false when stopped.
template <class Hook>
QCoro::Task<bool> wakeOn(CallbackSlot& slot, Hook hook) {
  auto [tx, rx] = core::OneShot<bool>::make();
  // Put in place before the signals are connected, so a stop() during the wait finds this sender.
  slot.wake = tx;
  hook(tx);
  // A stop() made before this wait had no sender of this wait to wake, so the flag must be looked
  // at before suspending.
  if (slot.stopped()) co_return false;
  auto woke = co_await rx;
  slot.wake.reset();
  // The flag is read again because a stop() can come between the signal and the resumption; the
  // stop then wins.
  co_return woke.value_or(false) && !slot.stopped();
}

}  // namespace

void CallbackSlot::stop() {
  stopped_ = true;
  if (wake) wake->send(false);
}

CallbackOutcome callbackOutcome(std::string_view request) {
  const QString text = QString::fromUtf8(request.data(), static_cast<qsizetype>(request.size()));
  // The "\r" left at the line's end counts as a space below, so it does not stick to "HTTP/1.1".
  const QString line = text.section(QChar('\n'), 0, 0);
  QStringList words;
  QString word;
  for (QChar c : line) {
    if (!c.isSpace()) {
      word += c;
    } else if (!word.isEmpty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.isEmpty()) words.push_back(word);
  // An empty read ends here too, so the sign-in hears of a failure when the browser leaves without
  // sending.
  if (words.size() < 2) return fail("Invalid callback path");
  // Methods are case-sensitive: "get" is no GET, but a method this listener does not implement.
  if (!shell::implementedMethod(words[0].toStdString()))
    return fail(core::ErrorKind::BadInput, "Unsupported method in callback", 501);
  const std::string path = words[1].toStdString();
  if (!path.starts_with(kCallbackPath)) return fail("Invalid callback path");
  // An HTTP/1.1 request names its Host.
  if (words.size() > 2 && words[2] == "HTTP/1.1" && !namesHost(text))
    return fail(core::ErrorKind::BadInput, "Missing Host in callback", 400);

  std::string_view query;
  if (auto mark = path.find('?'); mark != std::string::npos) {
    query = std::string_view(path).substr(mark + 1);
    // Keeps what stands before a second "?": "code=a?x" is read as "code=a".
    query = query.substr(0, query.find('?'));
  }
  std::optional<std::string> code, state, error;
  // For "code=a%3Db&state=xyz" the first piece is "code=a%3Db", stored as "a=b", and the next is
  // "state=xyz". A repeated key overwrites the earlier value, and a piece without "=" is skipped.
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      const auto key = piece.substr(0, eq);
      auto value = piece.substr(eq + 1);
      // Cut before decoding, so a raw second "=" ends the value while an encoded "%3D" stays part
      // of it.
      value = value.substr(0, value.find('='));
      if (key == "code") code = percentDecoded(value);
      else if (key == "state") state = percentDecoded(value);
      else if (key == "error") error = percentDecoded(value);
    }
    // The npos test matters: npos + 1 wraps to 0, and the last piece would be read forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  // Tested first, so a refusal wins even when a code and a state came with it.
  if (error) return fail(fmt::format("Spotify authorization denied: {}", *error));
  if (!code || !state) return fail("Missing code or state in callback");
  return CallbackCode{*code, *state};
}

std::string callbackAnswer(const CallbackOutcome& outcome) {
  const std::string body =
      outcome ? page("Spotify Connected", "✓", "Spotify Connected!", "#1DB954",
                     "You can close this window and return to Corvuline.")
              : page("Connection Failed", "✗", "Connection Failed", "#e74c3c", htmlEscaped(outcome.error().text));
  const char* status = outcome ? "200 OK" : outcome.error().status == 501 ? "501 Not Implemented" : "400 Bad Request";
  // size() counts bytes, as Content-Length must; the icon is one character but three bytes in
  // UTF-8.
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     status, body.size(), body);
}

QCoro::Task<core::Result<>> run_callback_server(std::uint16_t port, std::shared_ptr<CallbackSlot> slot) {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, port))
    co_return fail(fmt::format("Failed to bind callback server: {}", server.errorString().toStdString()));
  core::log("spotify")->info("[Spotify] Callback server listening on port {}", port);

  if (!server.hasPendingConnections()) {
    auto pendingWakeOn = wakeOn(*slot, [&](std::shared_ptr<core::OneShot<bool>::Sender> tx) {
      QObject::connect(&server, &QTcpServer::newConnection, &server, [tx] { tx->send(true); });
      QObject::connect(&server, &QTcpServer::acceptError, &server, [tx] { tx->send(true); });
    });
    const bool woke = co_await std::move(pendingWakeOn);
    // Being stopped is a normal end, not an error.
    if (!woke) co_return core::Result<>{};
  }
  // The socket is also a child of the server. Declared later, it is destroyed first and leaves the
  // parent's list, so it is not deleted twice. It is null when acceptError caused the wake.
  std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
  if (!socket) co_return fail(fmt::format("Failed to accept connection: {}", server.errorString().toStdString()));
  server.close();

  // One read: whatever the first packet brought, up to the buffer's size.
  if (socket->bytesAvailable() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
    auto pendingWakeOn2 = wakeOn(*slot, [&](std::shared_ptr<core::OneShot<bool>::Sender> tx) {
      QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [tx] { tx->send(true); });
      // A browser that leaves without sending must end the wait as well.
      QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(), [tx] { tx->send(true); });
      QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(), [tx] { tx->send(true); });
    });
    const bool woke = co_await std::move(pendingWakeOn2);
    if (!woke) co_return core::Result<>{};
  }
  std::array<char, kMostRead> buffer{};
  const qint64 read = socket->read(buffer.data(), kMostRead);
  if (read < 0) co_return fail(fmt::format("Failed to read request: {}", socket->errorString().toStdString()));

  auto outcome = callbackOutcome(std::string_view(buffer.data(), static_cast<std::size_t>(read)));
  const auto answer = callbackAnswer(outcome);
  socket->write(answer.data(), static_cast<qint64>(answer.size()));
  // Closes once what was written has gone out.
  socket->disconnectFromHost();
  // Sent before the wait for closing, so a slow browser does not hold up the sign-in. The outcome
  // is moved away here, after the answer was built from it.
  if (auto sender = std::exchange(slot->sender, nullptr)) sender->send(std::move(outcome));
  // Returning destroys the socket, which could drop bytes not yet sent. If it has already closed,
  // no further disconnected signal would come, hence the test.
  if (socket->state() != QAbstractSocket::UnconnectedState) {
    auto closing = wakeOn(*slot, [&](std::shared_ptr<core::OneShot<bool>::Sender> tx) {
      QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(), [tx] { tx->send(true); });
    });
    co_await std::move(closing);
  }
  co_return core::Result<>{};
}

}  // namespace spotify
