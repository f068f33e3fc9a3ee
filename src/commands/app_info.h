#pragma once
// Application information commands.
#include <string>

namespace app_info {

std::string get_app_version();
std::string greet(std::string name);

}  // namespace app_info
