/*
 * Decides whether a message was signed with a given minisign key. parsePublicKey() turns the key's
 * text into an id and 32 key bytes; verify() takes these with the signature file's text and first
 * checks layout, algorithm and key id. Two Ed25519 checks follow: one over the message or its
 * digest, one over the first signature joined with the trusted comment. Success is returned only
 * after both pass.
 */
#include "shell/minisign.h"

#include <QByteArray>

#include <sodium.h>

#include <cstring>
#include <vector>

namespace shell::minisign {
namespace {

// sodium_init() returns 0 the first time, 1 when already initialised and -1 on failure, so 0 and 1
// both count as ready. The static keeps the first result, a failure included.
bool ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

core::Result<QByteArray> base64(std::string_view text) {
  auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return core::fail("it is not valid base64");
  return *decoded;
}

// The views point into `text`, which must outlive them. Empty lines are kept, so positions hold:
// "a\r\n\nb\n" gives "a", "" and "b", with no extra entry for the final newline.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

core::Result<PublicKey> parsePublicKey(std::string_view text) {
  auto all = lines(text);
  std::string_view line;
  for (auto l : all) {
    l = trim(l);
    if (l.empty() || l.starts_with("untrusted comment:")) continue;
    line = l;
    break;
  }
  auto raw = base64(line);
  if (!raw) return core::fail("Invalid update public key: " + raw.error().text);
  // 2 algorithm bytes + 8 of key id + 32 of key = 42. The size is tested first so that at() and
  // the copies below stay in range; text without a key line decodes to no bytes and fails here
  // too.
  if (raw->size() != 42 || raw->at(0) != 'E' || raw->at(1) != 'd')
    return core::fail("Invalid update public key: not an Ed25519 minisign key");
  PublicKey key;
  std::memcpy(key.keyId.data(), raw->constData() + 2, 8);
  std::memcpy(key.key.data(), raw->constData() + 10, 32);
  return key;
}

core::Result<> verify(const PublicKey& key, std::string_view signatureFile, std::span<const std::uint8_t> message) {
  if (!ensureSodium()) return core::fail("the signature library could not start");
  auto l = lines(signatureFile);
  if (l.size() < 4 || !l[0].starts_with("untrusted comment:") || !l[2].starts_with("trusted comment: "))
    return core::fail("the signature is not in minisign's format");

  auto sig = base64(trim(l[1]));
  // 2 algorithm bytes + 8 of key id + 64 of signature = 74, so the signature starts at byte 10.
  if (!sig || sig->size() != 74) return core::fail("the signature line is malformed");
  const auto* bytes = reinterpret_cast<const unsigned char*>(sig->constData());
  const bool prehashed = bytes[0] == 'E' && bytes[1] == 'D';
  if (!prehashed && !(bytes[0] == 'E' && bytes[1] == 'd'))
    return core::fail("the signature algorithm is not supported");
  if (std::memcmp(bytes + 2, key.keyId.data(), 8) != 0)
    return core::fail("the package was signed with a different key");
  const unsigned char* signature = bytes + 10;

  int bad;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data());
  }
  if (bad) return core::fail("the signature does not match the package");

  // The trusted comment is bound to the signature by a second signature over both.
  auto global = base64(trim(l[3]));
  if (!global || global->size() != crypto_sign_BYTES) return core::fail("the trusted comment's signature is malformed");
  // Not trimmed: spaces at the end of the comment are part of the signed bytes.
  const auto comment = l[2].substr(std::strlen("trusted comment: "));
  std::vector<unsigned char> signed_(signature, signature + crypto_sign_BYTES);
  signed_.insert(signed_.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->constData()), signed_.data(),
                                  signed_.size(), key.key.data()))
    return core::fail("the trusted comment's signature does not match");
  return {};
}

}  // namespace shell::minisign
