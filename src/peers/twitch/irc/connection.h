#pragma once
// One line connection to the chat server: "ircs://host:port" over TLS with the certificate and
// its host name checked, or "irc://host:port" in the clear to a loopback address only (the token
// and the viewers' lines never cross a network unencrypted). Lines go out whole, CR, LF and NUL
// taken out of them so a value can never start a line of its own. Main thread only.
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/tls.h"

class QSslSocket;

namespace twitch_chat {

class IrcLine {
 public:
  ~IrcLine();
  IrcLine(IrcLine&&) noexcept;
  IrcLine& operator=(IrcLine&&) noexcept;

  // Connects (and for ircs:// completes the handshake) within 10 s on core::clock(). The error
  // text is the socket's description, or "plain IRC is only allowed to loopback".
  static QCoro::Task<core::Result<IrcLine>> open(std::string url);

  // Sends one line (CR LF added) and waits, at most 10 s, until it has left.
  QCoro::Task<core::Result<>> write(std::string_view line);
  // Queues one line without waiting for it to leave.
  void post(std::string_view line);
  // The next line with its terminator; nullopt once the peer closed; an error when the read failed,
  // or a TimedOut error when a limit is given and passes first on core::clock().
  QCoro::Task<core::Result<std::optional<std::string>>> readLine(
      std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // A complete line already received, without waiting.
  std::optional<std::string> bufferedLine();
  void close();

  // The lines read off the socket (connection.cpp).
  struct Lines;

 private:
  explicit IrcLine(std::unique_ptr<QSslSocket> socket);
  std::unique_ptr<QSslSocket> socket_;
  std::shared_ptr<Lines> lines_;
};

// The trust a test adds for its own certificate authority (core/tls.h).
inline constexpr const char* kTestCaVariable = core::tls::kTestCaVariable;

}  // namespace twitch_chat
