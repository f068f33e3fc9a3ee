/*
 * Builds a chord's text by testing the modifier bits in a fixed order, so equal chords read alike.
 */
#include "platform/global_shortcuts.h"

namespace platform {

std::string Shortcut::describe() const {
  std::string text;
  for (auto [bit, name] : {std::pair{Super, "Super"}, {Control, "Control"}, {Alt, "Alt"}, {Shift, "Shift"}})
    if (has(bit)) text += std::string(name) + "+";
  return text + key;
}

}  // namespace platform
