// The hotkey reader: its word table, case and blank handling, and the texts it refuses.
#include <gtest/gtest.h>

#include "features/ptt/hotkey.h"
#include "support/support.h"

namespace {

using platform::Alt;
using platform::Control;
using platform::Shift;
using platform::Super;
using platform::Shortcut;

struct Case {
  const char* text;
  // No value means the text is refused. This is independent of the warnings: "Ctrl+Shift" is
  // refused without one because it names no key, while "Ctrl++A" is accepted despite one for its
  // empty middle piece.
  std::optional<Shortcut> expected;
  std::vector<std::string> unknown = {};  // pieces warned about, in order
};

TEST(Hotkey, ReadsTheWordTable) {
  // Repeated modifiers fold into one bit, and of several keys the last wins, so "Ctrl+A+B" gives
  // KeyB. Function keys stop at both ends: F12 is read, F0 and F13 are refused.
  const std::vector<Case> cases = {
      {"Control+Shift+Space", Shortcut{Control | Shift, "Space"}},
      {"control + shift + space", Shortcut{Control | Shift, "Space"}},
      {"CTRL+SHIFT+SPACE", Shortcut{Control | Shift, "Space"}},
      {"Cmd+K", Shortcut{Super, "KeyK"}},
      {"Command+k", Shortcut{Super, "KeyK"}},
      {"Meta+K", Shortcut{Super, "KeyK"}},
      {"Super+K", Shortcut{Super, "KeyK"}},
      {"Command+Shift+T", Shortcut{Super | Shift, "KeyT"}},
      {"Alt+Option+Alt+1", Shortcut{Alt, "Digit1"}},
      {"Backquote", Shortcut{0, "Backquote"}},
      {"`", Shortcut{0, "Backquote"}},
      {"\u00a0Ctrl\u2003+\tA ", Shortcut{Control, "KeyA"}},  // Unicode blanks round the pieces
      {"Ctrl+A+B", Shortcut{Control, "KeyB"}},
      {"F12", Shortcut{0, "F12"}},
      {"f1", Shortcut{0, "F1"}},
      {"Enter", Shortcut{0, "Enter"}},
      {"return", Shortcut{0, "Enter"}},
      {"Esc", Shortcut{0, "Escape"}},
      {"Shift+Tab", Shortcut{Shift, "Tab"}},
      {"Backspace", Shortcut{0, "Backspace"}},
      {"Ctrl+-", Shortcut{Control, "Minus"}},
      {"Ctrl+=", Shortcut{Control, "Equal"}},
      {"Ctrl+[", Shortcut{Control, "BracketLeft"}},
      {"Ctrl+bracketright", Shortcut{Control, "BracketRight"}},
      {"Ctrl+\\", Shortcut{Control, "Backslash"}},
      {"Ctrl+;", Shortcut{Control, "Semicolon"}},
      {"Ctrl+'", Shortcut{Control, "Quote"}},
      {"Ctrl+,", Shortcut{Control, "Comma"}},
      {"Ctrl+period", Shortcut{Control, "Period"}},
      {"Ctrl+/", Shortcut{Control, "Slash"}},
      {"Ctrl++A", Shortcut{Control, "KeyA"}, {""}},
      {"Ctrl+Up", std::nullopt, {"Up"}},
      {"F13", std::nullopt, {"F13"}},
      {"KeyA", std::nullopt, {"KeyA"}},
      {"F0", std::nullopt, {"F0"}},
      {"Ctrl+Shift", std::nullopt},
      {"", std::nullopt, {""}},
      {"Shift+Ä", std::nullopt, {"Ä"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Created inside the loop and before the parse, so each case is checked against its own
    // warnings.
    testing_support::LogCapture logs;
    EXPECT_EQ(ptt::parse_hotkey_to_shortcut(c.text), c.expected);
    std::vector<std::string> warned;
    // The prefix is 23 characters long, so substr(23) leaves just the piece; change the two
    // together. For an empty piece the line is the prefix alone, and substr at its end yields ""
    // rather than throwing.
    for (const auto& line : logs.lines())
      if (line.starts_with("Unknown key in hotkey: ")) warned.push_back(line.substr(23));
    // Comparing whole lists also catches extra warnings, and pieces must keep their typed case,
    // "Up" rather than "up".
    EXPECT_EQ(warned, c.unknown);
  }
}

// The modifiers are typed in a different order from the expected one, so a description that
// followed the input would fail.
TEST(Hotkey, DescribesModifiersInAFixedOrder) {
  EXPECT_EQ(ptt::parse_hotkey_to_shortcut("shift+alt+ctrl+cmd+t")->describe(), "Super+Control+Alt+Shift+KeyT");
}

}  // namespace
