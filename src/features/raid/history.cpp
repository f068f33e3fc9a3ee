/*
 * Keeps the raid history by loading the whole file, changing the copy in memory and writing it
 * back. The commands run that work off the event loop, queued on one shared turn object. The
 * blocking add and remove also hold a mutex from load to save, so two of them running at once
 * cannot overwrite each other's change.
 */
#include "features/raid/history.h"

#include <QUuid>

#include <chrono>
#include <mutex>
#include <utility>

#include "features/raid/files.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "core/stamps.h"

namespace raid {
namespace {

// Not recursive: load_raid_history and save_raid_history take no lock themselves, which lets
// add_to_history and remove_from_history call them while holding it.
std::mutex& historyLock() {
  static std::mutex lock;
  return lock;
}

// Shared by recording, removing and reading, so a read asked for after a raid was recorded waits
// for that write.
core::AsyncMutex& historyTurns() {
  static core::AsyncMutex turns;
  return turns;
}

// Puts the record first and drops what lies beyond the limit, the oldest.
void pushCapped(std::vector<RaidRecord>& list, RaidRecord record) {
  // A full list of 100 grows to 101 here, and the resize then cuts the last entry, which is the
  // oldest because new ones go in front.
  list.insert(list.begin(), std::move(record));
  if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
}

}  // namespace

RaidRecord new_raid_record(std::string raidType, std::string userId, std::string displayName,
                           std::string profileImageUrl, std::uint32_t viewerCount) {
  return {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
          std::move(raidType),
          std::move(userId),
          std::move(displayName),
          std::move(profileImageUrl),
          viewerCount,
          core::rfc3339(std::chrono::system_clock::now())};
}

core::Result<std::filesystem::path> get_raid_history_path() { return files::dataFile("raid_history.json", true); }

RaidHistory load_raid_history() { return files::load<RaidHistory>(get_raid_history_path()); }

core::Result<> save_raid_history(const RaidHistory& history) {
  return files::save(get_raid_history_path(), history,
                     {"Failed to serialize raid history: {}", "Failed to save raid history: {}"});
}

core::Result<> add_to_history(RaidRecord record) {
  std::lock_guard held(historyLock());
  auto history = load_raid_history();
  // The list must be picked before the record is moved away on the next line. The match is exact,
  // so "Outgoing" lands in incoming.
  auto& list = record.raidType == "outgoing" ? history.outgoing : history.incoming;
  pushCapped(list, std::move(record));
  return save_raid_history(history);
}

core::Result<bool> remove_from_history(std::string_view id) {
  std::lock_guard held(historyLock());
  auto history = load_raid_history();
  // Counts over both lists, since the caller gives only an id and not which list holds it.
  std::size_t removed = 0;
  for (auto* list : {&history.outgoing, &history.incoming})
    removed += std::erase_if(*list, [&](const RaidRecord& r) { return r.id == id; });
  if (removed == 0) return false;
  if (auto saved = save_raid_history(history); !saved) return core::fail(std::move(saved.error()));
  return true;
}

QCoro::Task<core::Result<std::string>> record_raid(std::string userId, std::string displayName,
                                                   std::string profileImageUrl, std::uint32_t viewerCount,
                                                   std::string raidType) {
  // The type is copied, not moved, because the log line after the save still needs it.
  auto record =
      new_raid_record(raidType, std::move(userId), std::move(displayName), std::move(profileImageUrl), viewerCount);
  // Copied out before the record moves into the task; it is the answer once the save succeeds.
  auto id = record.id;
  auto saving = core::offThreadInTurn(
      historyTurns(), [record = std::move(record)]() mutable { return add_to_history(std::move(record)); });
  if (auto saved = co_await std::move(saving); !saved) co_return core::fail(std::move(saved.error()));
  core::log("raid")->info("[Raid] Recorded {} raid", raidType);
  co_return id;
}

QCoro::Task<core::Result<bool>> remove_raid_record(std::string id) {
  auto removing = core::offThreadInTurn(historyTurns(), [id = std::move(id)] { return remove_from_history(id); });
  auto removed = co_await std::move(removing);
  // A failure or an unknown id logs nothing here; the caller learns of it from the result.
  if (removed && *removed) core::log("raid")->info("[Raid] Removed a raid record");
  co_return removed;
}

QCoro::Task<core::Result<RaidHistory>> get_raid_history() {
  auto reading = core::offThreadInTurn(historyTurns(), [] { return load_raid_history(); });
  co_return co_await std::move(reading);
}

}  // namespace raid
