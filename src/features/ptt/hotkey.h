#pragma once
// The one reader of hotkey texts ("Control+Shift+Space", "Command+Shift+T"): every hotkey of the
// program (push-to-talk, dictation, focus mode, automations) goes through it.
#include <optional>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace ptt {

using Shortcut = platform::Shortcut;

// Pieces between "+" are trimmed and matched without regard to case; unknown pieces are skipped
// with a warning; the last key named wins. Nothing when the text names no key.
std::optional<Shortcut> parse_hotkey_to_shortcut(std::string_view text);

}  // namespace ptt
