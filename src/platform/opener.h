#pragma once
// Opening a URL or a folder with the system's default handler. The target is passed to the
// handler as one argument, never through a shell line.
#include <string>
#include <vector>

#include "core/result.h"

namespace platform {

core::Result<> openUrl(const std::string& url);
core::Result<> openPath(const std::string& path);

// The program and argument list that open a target on this platform (pure, for tests).
struct OpenCommand {
  std::string program;
  std::vector<std::string> arguments;
};
OpenCommand openCommand(const std::string& target);
// macOS: `open <target>`.
OpenCommand macOpenCommand(const std::string& target);

}  // namespace platform
