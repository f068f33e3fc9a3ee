/*
 * The raid history is kept as one JSON file in the application's data folder, read and written as
 * a whole. Loading hides failures behind an empty history, while saving reports them with a text
 * for the caller.
 */
#include "commands/raid/history.h"

#include <fmt/format.h>

#include <exception>
#include <system_error>

#include "core/files.h"
#include "core/folders.h"

namespace raid {

namespace fs = std::filesystem;

core::Result<fs::path> get_raid_history_path() {
  const fs::path folder = core::folders::appSupport();
  if (folder.empty()) return core::fail("Could not find data directory");
  std::error_code error;
  // A check that itself fails counts as "not there"; create_directories then sets the error anew,
  // and that result decides.
  if (!fs::exists(folder, error)) {
    fs::create_directories(folder, error);
    if (error) return core::fail(fmt::format("Failed to create data directory: {}", error.message()));
  }
  return folder / "raid_history.json";
}

// No file, an unreadable one and unparsable content all give an empty history, so callers can't
// tell them apart.
RaidHistory load_raid_history() {
  auto path = get_raid_history_path();
  if (!path) return {};
  auto bytes = core::files::readIfExists(*path);
  if (!bytes || !*bytes) return {};
  auto history = core::json::readFile<RaidHistory>(**bytes);
  if (!history) return {};
  return std::move(*history);
}

core::Result<> save_raid_history(const RaidHistory& history) {
  auto path = get_raid_history_path();
  if (!path) return core::fail(path.error());
  std::string text;
  try {
    text = core::json::dumpPretty(core::json::write(history));
  } catch (const std::exception& e) {
    return core::fail(fmt::format("Failed to serialize raid history: {}", e.what()));
  }
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<RaidHistory>()}); !written)
    return core::fail(fmt::format("Failed to save raid history: {}", written.error().text));
  return {};
}

}  // namespace raid
