#pragma once
// TLS in front of a loopback fake that speaks in the clear, so that every peer's client can be run
// over TLS against the fake it already has: it accepts TLS on a port of its own with the
// certificate and key the test provides, and only once a client's handshake has completed does it
// open a connection to the fake's port and pass the bytes both ways, unchanged. A client that
// refuses the certificate never gets past the handshake, so nothing it would send reaches the fake.
// Main thread only.
#include <QtGlobal>

#include <memory>
#include <string>
#include <string_view>

class QSslServer;

namespace fakes {

class TlsFront {
 public:
  struct Identity {
    std::string certificate;  // PEM files
    std::string key;
  };
  // In front of the fake on 127.0.0.1:`backend`.
  TlsFront(const Identity& identity, quint16 backend);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  quint16 port() const { return port_; }
  // "{scheme}://localhost:{port}{path}": the name the test certificates are made for.
  std::string url(std::string_view scheme, std::string_view path = {}) const;
  // Connections whose handshake completed, each passed on to the fake.
  int passed() const { return passed_; }

 private:
  void accept();

  std::unique_ptr<QSslServer> server_;
  quint16 backend_;
  quint16 port_ = 0;
  int passed_ = 0;
};

}  // namespace fakes
