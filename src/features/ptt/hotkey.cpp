/*
 * Turns text such as "ctrl+shift+f5" into a Shortcut: a set of modifiers and one key name. The
 * text is split at each "+", and every piece, trimmed and lower-cased, is tried first as a
 * modifier and then as a key. Pieces that are neither are logged and skipped, so parsing fails
 * only when no key was found.
 */
#include "features/ptt/hotkey.h"

#include <QString>
#include <QStringList>

#include <map>
#include <string>

#include "core/logging.h"

namespace ptt {
namespace {

// Expects a lower-case word: "a" gives "KeyA" and "7" gives "Digit7", but "A" would match nothing.
std::optional<std::string> keyFor(const std::string& word) {
  static const std::map<std::string, std::string> named = {
      {"space", "Space"},
      {"enter", "Enter"},
      {"return", "Enter"},
      {"tab", "Tab"},
      {"esc", "Escape"},
      {"escape", "Escape"},
      {"backspace", "Backspace"},
      {"`", "Backquote"},
      {"backquote", "Backquote"},
      {"-", "Minus"},
      {"minus", "Minus"},
      {"=", "Equal"},
      {"equal", "Equal"},
      {"[", "BracketLeft"},
      {"bracketleft", "BracketLeft"},
      {"]", "BracketRight"},
      {"bracketright", "BracketRight"},
      {"\\", "Backslash"},
      {"backslash", "Backslash"},
      {";", "Semicolon"},
      {"semicolon", "Semicolon"},
      {"'", "Quote"},
      {"quote", "Quote"},
      {",", "Comma"},
      {"comma", "Comma"},
      {".", "Period"},
      {"period", "Period"},
      {"/", "Slash"},
      {"slash", "Slash"},
  };
  if (auto it = named.find(word); it != named.end()) return it->second;
  if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') return std::string("Key") + char(word[0] - 'a' + 'A');
  if (word.size() == 1 && word[0] >= '0' && word[0] <= '9') return std::string("Digit") + word[0];
  // A lone "f" was already taken as a letter above. "f12" adds up as 1, then 1 * 10 + 2 = 12,
  // while "f05" and "f13" give no key.
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f') {
    auto digits = word.substr(1);
    if (digits[0] == '0') return std::nullopt;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

std::optional<platform::Modifier> modifierFor(const std::string& word) {
  if (word == "cmd" || word == "command" || word == "meta" || word == "super") return platform::Super;
  if (word == "ctrl" || word == "control") return platform::Control;
  if (word == "alt" || word == "option") return platform::Alt;
  if (word == "shift") return platform::Shift;
  return std::nullopt;
}

}  // namespace

std::optional<Shortcut> parse_hotkey_to_shortcut(std::string_view text) {
  Shortcut shortcut;
  bool haveKey = false;
  const auto pieces = QString::fromUtf8(text.data(), qsizetype(text.size())).split(u'+');
  for (const auto& raw : pieces) {
    const QString piece = raw.trimmed();
    const std::string word = piece.toLower().toStdString();
    if (auto modifier = modifierFor(word)) {
      shortcut.modifiers |= *modifier;
    } else if (auto key = keyFor(word)) {
      // A later key replaces an earlier one: "a+b" gives "KeyB".
      shortcut.key = *key;
      haveKey = true;
    } else {
      // Empty pieces land here too, so "ctrl++" has no key: the plus sign cannot be named by its
      // own character.
      core::log("ptt")->warn("Unknown key in hotkey: {}", piece.toStdString());
    }
  }
  // Modifiers alone, as in "ctrl+shift", are not a shortcut.
  if (!haveKey) return std::nullopt;
  return shortcut;
}

}  // namespace ptt
