#pragma once
// A loopback update server (manifest and package over HTTP) and a minisign signer with a key made
// for the test. The manifest is the snapshot tests/snapshots/update/latest.json with the offered
// version, this server's package and its signature filled in.
#include <httplib.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace fakes {

class MinisignKey {
 public:
  MinisignKey();  // a fresh Ed25519 key with a random key id
  // The public key's base64 line, as minisign prints it.
  std::string publicKey() const;
  // The text of a ".minisig" file for the message: "Ed" (pure) or "ED" (prehashed) form.
  std::string sign(const std::string& message, const std::string& trustedComment = "timestamp:1 file:package",
                   bool prehashed = false) const;

 private:
  std::array<unsigned char, 8> keyId_{};
  std::array<unsigned char, 32> public_{};
  std::array<unsigned char, 64> secret_{};
};

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  std::string url(const std::string& path) const;
  // Offers `version`: every platform of the manifest names this server's package with `signature`.
  void publish(const std::string& version, const std::string& signature);
  void setPackage(std::string bytes);

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string manifest_, package_;
};

}  // namespace fakes
