/*
 * Builds percent-encoded query strings and appends them to a path.
 */
#include "commands/twitch/query.h"

#include <QByteArray>
#include <QUrl>

namespace twitch {
namespace {

std::string encoded(std::string_view text) {
  // The size is passed explicitly because a string_view need not end in a null.
  return QUrl::toPercentEncoding(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

}  // namespace

std::string helixQuery(const QueryItems& items) {
  std::string out;
  for (const auto& [key, value] : items) {
    // Separates pairs only: {"a","1"}, {"b","x&y"} gives "a=1&b=x%26y".
    if (!out.empty()) out += '&';
    out += encoded(key);
    out += '=';
    out += encoded(value);
  }
  return out;
}

std::string withQuery(std::string_view path, const QueryItems& items) {
  std::string out(path);
  out += '?';
  out += helixQuery(items);
  return out;
}

}  // namespace twitch
