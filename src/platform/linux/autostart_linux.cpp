#include <system_error>

#include "core/files.h"
#include "core/folders.h"
#include "platform/autostart.h"

namespace platform {

// The entry starts this very executable; its folder is the user's XDG autostart folder. The
// error texts are the ones the program gives on every platform.
core::Result<> setLaunchAtLogin(bool enabled) {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::fail("Failed to get app path: " + ec.message());
  const auto config = core::folders::config();
  if (config.empty() || !config.is_absolute()) return core::fail("Failed to get home directory");
  const auto entry = autostartEntryPath(config, launchAgentLabel());

  if (enabled) {
    std::filesystem::create_directories(entry.parent_path(), ec);
    if (ec) return core::fail("Failed to create LaunchAgents directory: " + ec.message());
    if (auto written = core::files::writeWhole(entry, autostartEntry(executable)); !written)
      return core::fail("Failed to write LaunchAgent: " + written.error().text);
    return {};
  }
  if (std::filesystem::symlink_status(entry, ec).type() != std::filesystem::file_type::not_found && !ec) {
    std::filesystem::remove(entry, ec);
    if (ec) return core::fail("Failed to remove LaunchAgent: " + ec.message());
  }
  return {};
}

}  // namespace platform
