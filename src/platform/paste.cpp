/*
 * Supplies the osascript arguments: -e, then the script as one string.
 */
#include "platform/paste.h"

namespace platform::paste {

std::vector<std::string> osascriptPasteArguments() {
  return {"-e", R"(tell application "System Events" to keystroke "v" using command down)"};
}

}  // namespace platform::paste
