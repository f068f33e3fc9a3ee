/*
 * Answers two application queries, the build's version constant and a greeting by name.
 */
#include "commands/app_info.h"

#include <fmt/format.h>

namespace app_info {

std::string get_app_version() { return CORVULINE_VERSION; }

std::string greet(std::string name) { return fmt::format("Hello, {}! Welcome to Tollmoor!", name); }

}  // namespace app_info
