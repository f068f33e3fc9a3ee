#pragma once
// Checking minisign signatures (Ed25519) of update packages: the pure "Ed" form and the
// prehashed "ED" form (BLAKE2b-512 of the file), with the trusted comment's global signature.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace shell::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// The public key as minisign prints it: the base64 line, or the whole ".pub" file.
core::Result<PublicKey> parsePublicKey(std::string_view text);

// Checks a ".minisig" file's text against the message. Fails with the reason.
core::Result<> verify(const PublicKey& key, std::string_view signatureFile, std::span<const std::uint8_t> message);

}  // namespace shell::minisign
