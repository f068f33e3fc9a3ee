#pragma once
// Starting the program when the user logs in: an XDG autostart entry on Linux, a per-user launch
// agent on macOS. The entry's name is the launch-agent label, a build setting. The builders below
// are pure so that both platforms' files and arguments are tested everywhere.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform {

// Installs (replacing any earlier one) or removes the login entry. Removing a missing entry is
// no error. Error texts are the streamer's sentences.
core::Result<> setLaunchAtLogin(bool enabled);

// The launch-agent label fixed at build time.
std::string launchAgentLabel();

// ---- Linux: XDG autostart ----------------------------------------------------------------------

// "<config>/autostart/<label>.desktop".
std::filesystem::path autostartEntryPath(const std::filesystem::path& configFolder, std::string_view label);
// One argument of an Exec= line, double-quoted and escaped so that it reads back as exactly
// `argument` (quoting rules first, then the escapes of string values).
std::string desktopExecArgument(std::string_view argument);
// The desktop entry that starts `executable` with no arguments.
std::string autostartEntry(const std::filesystem::path& executable);

// ---- macOS: launch agent -------------------------------------------------------------------------

// The application bundle: the executable's third ancestor folder, or nullopt when the path is
// not that deep.
std::optional<std::filesystem::path> appBundleOf(const std::filesystem::path& executable);
// "<home>/Library/LaunchAgents/<label>.plist".
std::filesystem::path launchAgentPath(const std::filesystem::path& home, std::string_view label);
// The property list that runs `open -a <bundle>` at login.
std::string launchAgentPlist(std::string_view label, std::string_view bundlePath);
// The arguments of `launchctl` for "load" or "unload" of the agent file.
std::vector<std::string> launchctlArguments(std::string_view verb, const std::filesystem::path& agentPath);

}  // namespace platform
