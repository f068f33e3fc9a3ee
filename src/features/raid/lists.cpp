/*
 * Changes the starred and excluded lists, with one load, change and save for each command.
 * Starring and excluding share putInto, and their undo commands share takeOutOf; pointers to
 * members tell these helpers which list to work on. Both pass their change to changeLists, which
 * runs it off the event loop, in turn and under the lock. Reading uses the same turns but takes no
 * lock.
 */
#include "features/raid/lists.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <mutex>
#include <utility>

#include "features/raid/files.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace raid {
namespace {

auto logger() { return core::log("raid"); }

// Taken only in changeLists. The public load and save do not take it, so a direct caller of those
// gets no protection from a change in progress.
std::mutex& listsLock() {
  static std::mutex lock;
  return lock;
}

core::AsyncMutex& listsTurns() {
  static core::AsyncMutex turns;
  return turns;
}

bool holds(const std::vector<RaidDivedeerEntry>& list, const std::string& userId) {
  return std::any_of(list.begin(), list.end(), [&](const RaidDivedeerEntry& e) { return e.userId == userId; });
}

void removeAll(std::vector<RaidDivedeerEntry>& list, const std::string& userId) {
  std::erase_if(list, [&](const RaidDivedeerEntry& e) { return e.userId == userId; });
}

// One load, change and save of the lists, off the event loop and in the order asked for.
template <class Change>
QCoro::Task<core::Result<RaidPreferences>> changeLists(Change change) {
  // The change is moved into the task because it runs later, on another thread; whatever it
  // captures must stay valid until then.
  auto task = core::offThreadInTurn(listsTurns(), [change = std::move(change)]() -> core::Result<RaidPreferences> {
    std::lock_guard held(listsLock());
    auto lists = load_raid_preferences();
    change(lists);
    // On a failed save the caller gets the error instead of the changed copy, so lists that were
    // not stored are not shown as if they were.
    if (auto saved = save_raid_preferences(lists); !saved) return core::fail(std::move(saved.error()));
    return lists;
  });
  co_return co_await std::move(task);
}

// Moves the channel into `into` (out of `from`), logging `added` when it was not there yet.
QCoro::Task<core::Result<RaidPreferences>> putInto(RaidDivedeerEntry entry,
                                                   std::vector<RaidDivedeerEntry> RaidPreferences::*into,
                                                   std::vector<RaidDivedeerEntry> RaidPreferences::*from,
                                                   std::string_view added) {
  // The log text is captured as a view, so it must outlive the task; the callers pass string
  // literals.
  return changeLists([entry = std::move(entry), into, from, added](RaidPreferences& lists) {
    // Runs before the early return so that a channel found in both lists is still sorted out. With
    // "42" in both, starring it drops the excluded entry and keeps the starred one without adding
    // a second.
    removeAll(lists.*from, entry.userId);
    // Leaves only this change; changeLists still saves, which stores the removal above.
    if (holds(lists.*into, entry.userId)) return;
    (lists.*into).push_back(entry);
    logger()->info(fmt::runtime(added), entry.displayName);
  });
}

QCoro::Task<core::Result<RaidPreferences>> takeOutOf(std::string userId,
                                                     std::vector<RaidDivedeerEntry> RaidPreferences::*list,
                                                     std::string_view removed) {
  // The id is copied into the change because the log line below needs it after the task is done.
  auto changing = changeLists([userId, list](RaidPreferences& lists) { removeAll(lists.*list, userId); });
  auto changed = co_await std::move(changing);
  // Logged after each successful save, even when the list did not hold the id.
  if (changed) logger()->info(fmt::runtime(removed), userId);
  co_return changed;
}

}  // namespace

core::Result<std::filesystem::path> get_raid_preferences_path() {
  // Asking for the path does not create the folder, so a plain read leaves the disk alone; the
  // writer makes it on the first save.
  return files::dataFile("raid_preferences.json", false);
}

RaidPreferences load_raid_preferences() { return files::load<RaidPreferences>(get_raid_preferences_path()); }

core::Result<> save_raid_preferences(const RaidPreferences& preferences) {
  return files::save(get_raid_preferences_path(), preferences,
                     {"Failed to serialize preferences: {}", "Failed to save preferences: {}"});
}

QCoro::Task<core::Result<RaidPreferences>> get_raid_preferences() {
  // Queued with the changes, so the answer includes those asked for earlier.
  auto reading = core::offThreadInTurn(listsTurns(), [] { return load_raid_preferences(); });
  co_return co_await std::move(reading);
}

QCoro::Task<core::Result<RaidPreferences>> star_streamer(RaidDivedeerEntry entry) {
  return putInto(std::move(entry), &RaidPreferences::starred, &RaidPreferences::excluded,
                 "[Raid] Starred streamer: {}");
}

QCoro::Task<core::Result<RaidPreferences>> exclude_streamer(RaidDivedeerEntry entry) {
  return putInto(std::move(entry), &RaidPreferences::excluded, &RaidPreferences::starred,
                 "[Raid] Excluded streamer: {}");
}

QCoro::Task<core::Result<RaidPreferences>> unstar_streamer(std::string userId) {
  return takeOutOf(std::move(userId), &RaidPreferences::starred, "[Raid] Unstarred streamer: {}");
}

QCoro::Task<core::Result<RaidPreferences>> unexclude_streamer(std::string userId) {
  return takeOutOf(std::move(userId), &RaidPreferences::excluded, "[Raid] Unexcluded streamer: {}");
}

}  // namespace raid
