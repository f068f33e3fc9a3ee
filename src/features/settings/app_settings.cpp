/*
 * Reads and writes the general preferences as one JSON file, a whole record at a time. Both
 * directions take their path from get_app_settings_path, so even a read creates the folder when it
 * is missing. A file that does not parse fails with BadInput while an unreadable one does not, and
 * set_launch_at_login relies on that difference to decide whether defaults may take the file's
 * place.
 */
#include "features/settings/app_settings.h"

#include <system_error>

#include <fmt/format.h>

#include "features/settings/app_support.h"
#include "core/files.h"
#include "core/logging.h"

namespace settings {

std::string default_ptt_hotkey() { return "Control+Shift+Space"; }
std::string default_divede_resolution() { return "1920x1080"; }

core::Result<std::filesystem::path> get_app_settings_path() {
  auto folder = appSupportFolder();
  if (!folder) return core::fail(folder.error());
  std::error_code ec;
  // When the check itself fails it answers false, so creation is tried and its own error in ec
  // decides.
  if (!std::filesystem::exists(*folder, ec)) {
    std::filesystem::create_directories(*folder, ec);
    if (ec) return core::fail("Failed to create settings directory: " + ec.message());
  }
  return *folder / "app_settings.json";
}

core::Result<AppSettings> get_app_settings() {
  auto path = get_app_settings_path();
  if (!path) return core::fail(path.error());
  auto text = core::files::readIfExists(*path);
  if (!text) return core::fail("Failed to read app settings: " + text.error().text);
  // The read went well but there is no file, as before the first save: the defaults are the
  // answer, not an error.
  if (!*text) return AppSettings{};
  auto record = core::json::readText<AppSettings>(**text);
  // Kept as it is now; the next save moves it aside instead of writing over it.
  if (!record) return core::fail(core::ErrorKind::BadInput, "Failed to parse app settings: " + record.error().text);
  return *record;
}

core::Result<> save_app_settings(AppSettings settings) {
  auto path = get_app_settings_path();
  if (!path) return core::fail(path.error());
  auto text = core::json::dumpPretty(core::json::write(settings));
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<AppSettings>()}); !written)
    return core::fail("Failed to write app settings: " + written.error().text);
  core::log("settings")->info("[AppSettings] Saved app settings");
  return {};
}

}  // namespace settings
