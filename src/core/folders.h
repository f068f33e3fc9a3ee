#pragma once
// The system's data folders, from HOME and XDG_DATA_HOME as they are at the call, so tests run
// against a temporary home.
#include <filesystem>

namespace core::folders {

// The user's home folder.
std::filesystem::path home();
// The application-support folder "corvuline" (~/.local/share/corvuline on Linux).
std::filesystem::path appSupport();
// The hidden home folder ~/.corvuline.
std::filesystem::path homeData();
// The light bridge's folder "tollmoor" in the application-support location.
std::filesystem::path hueData();
// The user's configuration folder ($XDG_CONFIG_HOME or ~/.config on Linux).
std::filesystem::path config();

}  // namespace core::folders
