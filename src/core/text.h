#pragma once
// UTF-8 text as people see it: lengths in characters (code points), not bytes, and a viewer's text
// trimmed and lower-cased by Unicode's rules.
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// The number of code points: every byte that does not continue a multi-byte sequence.
inline std::size_t characterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char byte : utf8)
    if ((byte & 0xC0) != 0x80) ++count;
  return count;
}

// The text with Unicode white space taken off both ends.
inline std::string trimmed(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

// The text fully lower-cased.
inline std::string lowered(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace core
