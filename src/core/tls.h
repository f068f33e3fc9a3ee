#pragma once
// The one TLS set-up of every client the program opens to a peer (the HTTP client, the websocket
// and the chat line alike): the peer's certificate is always verified, against the system's
// certificate authorities. A test may add an authority of its own beside them, in a PEM file named
// by CORVULINE_TEST_CA_FILE, so that each peer can be run over TLS against a loopback fake; it is
// trusted in addition to the system's, never instead of them and never in place of a check.
#include <QSslConfiguration>

namespace core::tls {

inline constexpr const char* kTestCaVariable = "CORVULINE_TEST_CA_FILE";

// A fresh configuration for one connection.
QSslConfiguration clientConfiguration();

}  // namespace core::tls
