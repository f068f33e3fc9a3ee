#pragma once
// Lengths of UTF-8 text as people count them: in characters (code points), not bytes.
#include <cstddef>
#include <string_view>

namespace core {

// The number of code points: every byte that does not continue a multi-byte sequence.
inline std::size_t characterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char byte : utf8)
    if ((byte & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace core
