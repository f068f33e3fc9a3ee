#pragma once
// Certificates made at test time with the system's openssl: a certificate authority of the test's
// own, and server certificates it signed for a host name. The client trusts the authority through
// the test-only CA setting; its checks stay on.
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testing_support {

struct TestCertificates {
  std::filesystem::path authority;  // PEM certificate of the authority
  std::filesystem::path certificate;
  std::filesystem::path key;
};

inline void openssl(const QStringList& arguments) {
  QProcess p;
  p.start("openssl", arguments);
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    throw std::runtime_error("openssl failed: " + p.readAllStandardError().toStdString());
}

// An authority in `dir` (made once) and a certificate for `host` signed by it.
inline TestCertificates makeCertificates(const std::filesystem::path& dir, const std::string& host) {
  auto at = [&](const std::string& name) { return QString::fromStdString((dir / name).string()); };
  const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  if (!std::filesystem::exists(dir / "ca.pem"))
    openssl(QStringList{"req", "-x509"} + ecKey +
            QStringList{"-keyout", at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj", "/CN=Corvuline Test CA",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
  const auto name = QString::fromStdString(host);
  openssl(QStringList{"req"} + ecKey +
          QStringList{"-keyout", at(host + ".key"), "-out", at(host + ".csr"), "-subj", "/CN=" + name});
  {
    QFile ext(at(host + ".ext"));
    if (!ext.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the extensions file");
    ext.write(QString("subjectAltName=DNS:%1\nextendedKeyUsage=serverAuth\n").arg(name).toUtf8());
  }
  openssl({"x509", "-req", "-in", at(host + ".csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"), "-CAcreateserial",
           "-out", at(host + ".pem"), "-days", "2", "-extfile", at(host + ".ext")});
  return {dir / "ca.pem", dir / (host + ".pem"), dir / (host + ".key")};
}

}  // namespace testing_support
