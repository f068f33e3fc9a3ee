#pragma once
// A loopback chat server that behaves as Twitch's IRC does: the capability ACK, the welcome for a
// token it knows and "Login authentication failed" with a close for any other, the JOIN echo,
// PONG to a PING, PING and RECONNECT on demand (a connection that sends no PONG in time is
// closed), PRIVMSG relayed to the channel's other connections (tagged where the receiver asked
// for tags), viewers' lines from the test, and the silent drops of the sending limits (20 lines
// per 30 s, 100 for the channel's broadcaster) and of lines over 500 characters. Plain TCP, or TLS
// with a certificate and key the test provides. Every line it receives is logged.
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/lifetime.h"
#include "core/clock.h"

class QTcpSocket;

namespace fakes {

class FakeIrc {
 public:
  struct Tls {
    std::string certificate;  // PEM files
    std::string key;
  };
  explicit FakeIrc(std::optional<Tls> tls = std::nullopt);
  ~FakeIrc();
  FakeIrc(const FakeIrc&) = delete;
  FakeIrc& operator=(const FakeIrc&) = delete;

  quint16 port() const;
  // The address the client is given: "irc://127.0.0.1:<port>", or "ircs://localhost:<port>".
  std::string url() const;

  // A token that signs in; the login it belongs to.
  void addToken(std::string token, std::string login);
  // Every line received, without its CR LF, as "<connection number> <line>", numbers from 1.
  std::vector<std::string> log() const;
  // Connections accepted so far, and how many open ones have joined the channel.
  int accepted() const { return accepted_; }
  int joined(const std::string& channel) const;
  int open() const { return static_cast<int>(connections_.size()); }
  // Open connections that asked for tags (a client's reading side), all or those in the channel.
  int readers() const;
  int readers(const std::string& channel) const;

  // A viewer's line to every connection in the channel; `tags` (without "@") go to connections
  // that asked for tags.
  void say(const std::string& channel, const std::string& login, const std::string& text, const std::string& tags = "");
  // A line as it stands (CR LF added) to every open connection.
  void sendRaw(const std::string& line);
  // A PING to every open connection; one that has not answered `pongWait` later (on core::clock())
  // is closed.
  void ping();
  // RECONNECT to every open connection. Each goes on until its own client closes it or the same
  // login joins the channel again on a new connection, which takes over the relayed lines.
  void reconnect();
  // Closes every connection, as a server going down does; or only the one with this number.
  void closeAll();
  void close(int connection);
  // While refusing, the server does not listen: a connection attempt is refused at once. Listening
  // again takes the same port.
  void refuse(bool refusing);

  core::Clock::duration pongWait = std::chrono::seconds(10);
  // Told of every line as it is logged.
  std::function<void(const std::string&)> onLine;

 private:
  struct Connection;
  void accept();
  void receive(Connection& c);
  void handle(Connection& c, const std::string& line);
  void send(Connection& c, const std::string& line);
  void drop(int id);
  bool allowed(Connection& c, const std::string& channel);

  std::unique_ptr<QTcpServer> server_;
  bool tls_;
  std::map<std::string, std::string> tokens_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::vector<std::string> log_;
  int accepted_ = 0;
  quint16 port_ = 0;
  core::Lifetime lifetime_;  // the waits of the fake end with it
};

}  // namespace fakes
