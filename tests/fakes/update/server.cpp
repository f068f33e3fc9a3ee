/*
 * Signs update packages in the minisign text format and serves a manifest and a package from a
 * thread of its own. The signer and the server do not know each other: the caller signs the bytes,
 * gives the same bytes to setPackage and passes the signature to publish. Until those calls both
 * routes answer with an empty body.
 */
#include "fakes/update/server.h"

#include <QByteArray>

#include <sodium.h>

#include "fakes/snapshot.h"

#include <stdexcept>
#include <vector>

namespace fakes {
namespace {
std::string b64(const unsigned char* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).toBase64().toStdString();
}
}  // namespace

MinisignKey::MinisignKey() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and several keys can be made in one process.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_.data(), secret_.data());
  randombytes_buf(keyId_.data(), keyId_.size());
}

// The decoded line is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The
// letters stay "Ed" even when signatures are prehashed.
std::string MinisignKey::publicKey() const {
  std::vector<unsigned char> raw = {'E', 'd'};
  raw.insert(raw.end(), keyId_.begin(), keyId_.end());
  raw.insert(raw.end(), public_.begin(), public_.end());
  return b64(raw.data(), raw.size());
}

std::string MinisignKey::sign(const std::string& message, const std::string& trustedComment, bool prehashed) const {
  unsigned char signature[crypto_sign_BYTES];
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  // The prehashed form signs the 64-byte BLAKE2b digest in place of the message.
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, message.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_.data());
  } else {
    crypto_sign_detached(signature, nullptr, bytes, message.size(), secret_.data());
  }
  // The key id repeats the one in publicKey, which lets a verifier match the two. Decoded, this
  // line is 2 + 8 + 64 = 74 bytes.
  std::vector<unsigned char> line = {'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), keyId_.begin(), keyId_.end());
  line.insert(line.end(), signature, signature + sizeof signature);

  // The second signature covers the first one followed by the trusted comment, so changing either
  // makes it fail. The untrusted comment is covered by neither.
  std::vector<unsigned char> bound(signature, signature + sizeof signature);
  bound.insert(bound.end(), trustedComment.begin(), trustedComment.end());
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, bound.data(), bound.size(), secret_.data());

  return "untrusted comment: signature from the test key\n" + b64(line.data(), line.size()) +
         "\ntrusted comment: " + trustedComment + "\n" + b64(global, sizeof global) + "\n";
}

UpdateServer::UpdateServer() {
  server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(mutex_);
    res.set_content(manifest_, "application/json");
  });
  server_.Get("/package", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(mutex_);
    res.set_content(package_, "application/octet-stream");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the update server could not bind");
  // The socket already listens: requests made before the thread runs wait in the backlog.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

UpdateServer::~UpdateServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string UpdateServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The signature is stored as given and not checked against the package, so a test can also offer
// one that does not match.
void UpdateServer::publish(const std::string& version, const std::string& signature) {
  auto manifest = snapshot("update", "latest");
  manifest["version"] = version;
  for (auto& entry : manifest["platforms"]) {
    entry["url"] = url("/package");
    entry["signature"] = signature;
  }
  std::lock_guard lk(mutex_);
  manifest_ = manifest.dump();
}

void UpdateServer::setPackage(std::string bytes) {
  std::lock_guard lk(mutex_);
  package_ = std::move(bytes);
}

}  // namespace fakes
