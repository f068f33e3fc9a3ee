/*
 * Pairs each accepted TLS socket with a plain socket to the backend port and copies bytes between
 * them from signal handlers until either side closes. The server owns the TLS sockets and each of
 * these owns its plain one, so deleting a parent takes the whole pair. Nothing blocks here, so
 * accepting and relaying both need a running event loop.
 */
#include "fakes/tls/front.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>

#include <stdexcept>

#include <fmt/format.h>

namespace fakes {

namespace {

QByteArray readFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
  return f.readAll();
}

}  // namespace

TlsFront::TlsFront(const Identity& identity, quint16 backend)
    : server_(std::make_unique<QSslServer>()), backend_(backend) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(QSslCertificate(readFile(identity.certificate), QSsl::Pem));
  config.setPrivateKey(QSslKey(readFile(identity.key), QSsl::Ec, QSsl::Pem));
  config.setPeerVerifyMode(QSslSocket::VerifyNone);  // the client shows no certificate
  server_->setSslConfiguration(config);
  // Offered only once the handshake is done.
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] { accept(); });
  if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the TLS front cannot listen");
  port_ = server_->serverPort();
}

TlsFront::~TlsFront() {
  // The search below is recursive, so it reaches the plain sockets as well as the TLS ones that
  // own them.
  server_->close();
  // The connections are the server's children: they go with it, their signals with them.
  for (auto* socket : server_->findChildren<QTcpSocket*>()) QObject::disconnect(socket, nullptr, nullptr, nullptr);
}

std::string TlsFront::url(std::string_view scheme, std::string_view path) const {
  return fmt::format("{}://localhost:{}{}", scheme, port_, path);
}

void TlsFront::accept() {
  // Takes every connection that is waiting, so a later signal for one already taken finds nothing
  // and does no harm.
  while (QTcpSocket* next = server_->nextPendingConnection()) {
    ++passed_;
    auto* client = qobject_cast<QSslSocket*>(next);
    auto* fake = new QTcpSocket(client);
    auto held = std::make_shared<QByteArray>();  // what the client sent before the fake's side opened
    QObject::connect(fake, &QTcpSocket::connected, client, [client, fake, held] {
      // The early bytes go out before any that are relayed later, which keeps the client's order.
      fake->write(*held);
      held->clear();
      // The client may have left while this side was still connecting, when its own disconnect
      // handler had no open connection to close. Closing this way still sends what was just
      // written.
      if (client->state() != QAbstractSocket::ConnectedState) fake->disconnectFromHost();
    });
    QObject::connect(client, &QTcpSocket::readyRead, fake, [client, fake, held] {
      if (fake->state() == QAbstractSocket::ConnectedState) fake->write(client->readAll());
      else *held += client->readAll();
    });
    QObject::connect(fake, &QTcpSocket::readyRead, client, [client, fake] { client->write(fake->readAll()); });
    QObject::connect(fake, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    QObject::connect(fake, &QTcpSocket::errorOccurred, client,
                     [client](QAbstractSocket::SocketError) { client->disconnectFromHost(); });
    QObject::connect(client, &QTcpSocket::disconnected, client, [client, fake] {
      if (fake->state() == QAbstractSocket::ConnectedState) fake->disconnectFromHost();
      // Deferred because this runs inside the client's own signal; the plain socket is its child
      // and goes with it.
      client->deleteLater();
    });
    fake->connectToHost(QHostAddress::LocalHost, backend_);
    // Bytes that arrived before readyRead was connected may raise no further signal, so they are
    // collected here.
    if (client->bytesAvailable() > 0) *held += client->readAll();
  }
}

}  // namespace fakes
