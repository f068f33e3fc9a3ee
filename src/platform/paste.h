#pragma once
// The paste keystroke sent to whichever application has the keyboard focus, so that text put on
// the clipboard lands where the streamer is typing.
#include <string>
#include <vector>

#include "core/result.h"

namespace platform::paste {

// The keystroke's name in log lines: "XTest" on Linux, "AppleScript" on macOS.
const char* mechanism();

// Sends the paste keystroke and waits until it has been delivered. Linux: Control+V through
// XTest on a display connection of its own. A failure that kept the keystroke from being sent at
// all has the kind NotConnected; one reported after sending has another kind.
core::Result<> sendPasteKeystroke();

// macOS: the arguments of `osascript` that make System Events type Command+V. The text to paste
// is never among them.
std::vector<std::string> osascriptPasteArguments();

}  // namespace platform::paste
