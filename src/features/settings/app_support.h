#pragma once
// The application-support folder of the settings module's files, as one check: a platform that
// names no such folder fails every file command alike.
#include <filesystem>

#include "core/result.h"

namespace settings {

core::Result<std::filesystem::path> appSupportFolder();

}  // namespace settings
