/*
 * Answers the page's questions about the program: its version and platform are fixed when it is
 * built, while the list of set-aside files is read afresh from core::files on each call, with
 * paths turned into strings.
 */
#include "features/app_info/app_info.h"

#include <fmt/format.h>

namespace app_info {

std::string get_app_version() { return CORVULINE_VERSION; }

std::string get_platform() {
#ifdef __APPLE__
  return "macos";
#else
  return "linux";
#endif
}

std::string greet(std::string name) { return fmt::format("Hello, {}! Welcome to Tollmoor!", name); }

SetAsideFile describe(const core::files::SetAside& aside) { return {aside.file.string(), aside.copy.string()}; }

std::vector<SetAsideFile> get_set_aside_files() {
  std::vector<SetAsideFile> out;
  for (const auto& aside : core::files::setAsideFiles()) out.push_back(describe(aside));
  return out;
}

}  // namespace app_info
