#include "core/tls.h"

#include <QSslCertificate>
#include <QSslSocket>
#include <QString>

#include <cstdlib>

#include "core/logging.h"

namespace core::tls {

QSslConfiguration clientConfiguration() {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  const char* file = std::getenv(kTestCaVariable);
  if (!file || !*file) return config;
  const auto added = QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
  if (added.isEmpty()) {
    core::log("tls")->warn("The test certificate authority in {} could not be read; only the system's are trusted",
                           file);
    return config;
  }
  // Naming any authority ends Qt's loading of the system's on demand, so they are named too. They
  // are read once: the system's list does not change while the program runs, and reading it takes
  // a good part of a second.
  static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
  config.setCaCertificates(system + added);
  return config;
}

}  // namespace core::tls
