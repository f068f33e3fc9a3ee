/*
 * Hands the target to xdg-open as its one argument.
 */
#include "platform/opener.h"

namespace platform {

OpenCommand openCommand(const std::string& target) { return {"xdg-open", {target}}; }

}  // namespace platform
