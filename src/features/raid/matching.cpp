/*
 * Loads and saves the matching preferences as one whole record, off the event loop and in turn.
 */
#include "features/raid/matching.h"

#include <utility>

#include "features/raid/files.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace raid {
namespace {

// Reads and saves share these turns, so a read asked for after a save waits until that save is
// done.
core::AsyncMutex& matchingTurns() {
  static core::AsyncMutex turns;
  return turns;
}

}  // namespace

// Initializes priorityPreset, so the record returned for a missing file holds "mutual".
std::string default_priority_preset() { return "mutual"; }

core::Result<std::filesystem::path> get_matching_preferences_path() {
  return files::dataFile("raid_matching_prefs.json", false);
}

RaidMatchingPreferences load_matching_preferences() {
  return files::load<RaidMatchingPreferences>(get_matching_preferences_path());
}

QCoro::Task<core::Result<RaidMatchingPreferences>> get_matching_preferences() {
  auto reading = core::offThreadInTurn(matchingTurns(), [] { return load_matching_preferences(); });
  co_return co_await std::move(reading);
}

QCoro::Task<core::Result<>> save_matching_prefs(RaidMatchingPreferences prefs) {
  // A save writes the whole record, so saves in turn need no lock of their own.
  auto saving = core::offThreadInTurn(matchingTurns(), [prefs = std::move(prefs)] {
    return files::save(get_matching_preferences_path(), prefs,
                       {"Failed to serialize matching preferences: {}", "Failed to save matching preferences: {}"});
  });
  // A failure leaves here with its message, so the log line below appears only for preferences
  // that were written.
  if (auto saved = co_await std::move(saving); !saved) co_return core::fail(std::move(saved.error()));
  core::log("raid")->info("[Raid] Saved matching preferences");
  co_return core::Result<>{};
}

}  // namespace raid
