#pragma once
// The paste keystroke sent to whichever application has the keyboard focus, so that text put on
// the clipboard lands where the streamer is typing.
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform::paste {

// The keystroke's name in log lines: "XTest" on Linux, "AppleScript" on macOS.
const char* mechanism();

// The paste keystroke made ready ahead of the moment it is sent (Linux: the display connection
// opened and the keys looked up), so that sending it is only the key events.
class PasteKeystroke {
 public:
  // A failure has the kind NotConnected: the keystroke could not be sent at all.
  static core::Result<PasteKeystroke> prepare();
  // Sends it and waits until it has been delivered; once.
  core::Result<> send();

  PasteKeystroke(PasteKeystroke&&) noexcept;
  PasteKeystroke& operator=(PasteKeystroke&&) noexcept;
  ~PasteKeystroke();

 private:
  struct Ready;
  explicit PasteKeystroke(std::unique_ptr<Ready> ready);
  std::unique_ptr<Ready> ready_;
};

// Prepares and sends the paste keystroke and waits until it has been delivered. Linux: Control+V through
// XTest on a display connection of its own. A failure that kept the keystroke from being sent at
// all has the kind NotConnected; one reported after sending has another kind.
core::Result<> sendPasteKeystroke();

// macOS: the arguments of `osascript` that make System Events type Command+V. The text to paste
// is never among them.
std::vector<std::string> osascriptPasteArguments();

}  // namespace platform::paste
