/*
 * Remembers which redemptions were handled, per kind, in a locked set in memory that is mirrored
 * to a JSON file. Loading merges the file into the set; sorting and taking then test and mark ids
 * under the set's lock and keep it until the file write has ended, so writes follow the order of
 * the changes. The set's fileRead flag ties the two together: until the file has been read,
 * changes stay in memory and the file is left as it is. File work of the coroutines runs off the
 * calling thread.
 */
#include "features/redemptions/processed.h"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "features/redemptions/acted_on.h"
#include "features/redemptions/history.h"
#include "core/files.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace redemptions {
namespace {

namespace fs = std::filesystem;

auto logger() { return core::log("redemptions"); }

// What tells the two kinds apart.
struct HandledFile {
  std::string_view tag;  // the log lines' tag
  std::string_view name;
  std::size_t limit;  // the newest ids written
};

constexpr HandledFile kSmartHomeFile{"[SmartHome]", "processed_smart_home_redemptions.json", kProcessedFileLimit};
constexpr HandledFile kSceneSwitchFile{"[SceneSwitch]", "processed_scene_switch_redemptions.json",
                                       kProcessedSceneSwitchFileLimit};
constexpr HandledFile kRewardActionFile{"[RewardActions]", "processed_reward_action_redemptions.json",
                                        kProcessedSceneSwitchFileLimit};

// The references returned point to constants that live as long as the program, so off-thread work
// may hold on to them.
const HandledFile& fileOf(HandledKind kind) {
  switch (kind) {
    case HandledKind::SmartHome:
      return kSmartHomeFile;
    case HandledKind::SceneSwitch:
      return kSceneSwitchFile;
    case HandledKind::RewardAction:
      break;
  }
  return kRewardActionFile;
}

// Must pair each kind with the same one as fileOf. In both, a kind without a case of its own falls
// through to the game-or-automation set and file.
core::AsyncGuarded<HandledRedemptions>& setOf(RedemptionsState& state, HandledKind kind) {
  switch (kind) {
    case HandledKind::SmartHome:
      return state.PROCESSED_SMART_HOME_REDEMPTIONS;
    case HandledKind::SceneSwitch:
      return state.PROCESSED_REDEMPTIONS;
    case HandledKind::RewardAction:
      break;
  }
  return state.PROCESSED_REWARD_ACTION_REDEMPTIONS;
}

// Only the game-or-automation set is kept to its file's size in memory too: the loop's other
// sets grow for the life of the process.
void bound(HandledKind kind, HandledIds& ids) {
  // With 500 ids held, marking one more drops the oldest, so memory and file keep the same number.
  if (kind == HandledKind::RewardAction) ids.keepNewest(kRewardActionFile.limit);
}

std::string quoted(const fs::path& path) { return core::json::dump(core::json::Json(path.string())); }

// The stored ids: none when there is no file or it does not parse (the next write sets it aside).
// An error only when the file could not be read, which says nothing about what it holds.
core::Result<std::vector<std::string>> readIds(const HandledFile& file) {
  auto path = redemptions_file_path(file.name);
  // A missing path counts as an empty file, not as an error. writeIds asks for the path again and
  // reports its own failure.
  if (!path) {
    logger()->error("{} Failed to get processed redemptions path: {}", file.tag, path.error());
    return std::vector<std::string>{};
  }
  // Two layers: the outer one fails when the file could not be read, the inner one is empty when
  // there is no file.
  auto bytes = core::files::readIfExists(*path);
  if (!bytes) {
    logger()->error("{} Failed to read processed redemptions file: {}", file.tag, bytes.error());
    return core::fail(bytes.error());
  }
  if (!*bytes) {
    logger()->info("{} No processed redemptions file found at {}", file.tag, quoted(*path));
    return std::vector<std::string>{};
  }
  auto ids = core::json::readText<std::vector<std::string>>(**bytes);
  if (!ids) {
    logger()->error("{} Failed to parse processed redemptions JSON: {}", file.tag, ids.error());
    return std::vector<std::string>{};
  }
  logger()->info("{} Loaded {} processed redemption IDs from {}", file.tag, ids->size(), quoted(*path));
  return std::move(*ids);
}

// Logs each failure itself, so a caller may drop the result, as store does.
core::Result<> writeIds(const HandledFile& file, const std::vector<std::string>& ids) {
  auto path = redemptions_file_path(file.name);
  if (!path) {
    logger()->error("{} Failed to get processed redemptions path: {}", file.tag, path.error());
    return core::fail(std::move(path.error()));
  }
  std::string text;
  // An exception from the serialising becomes an ordinary error, like the other failures here.
  try {
    text = core::json::dump(core::json::write(ids));
  } catch (const std::exception& e) {
    logger()->error("{} Failed to serialize processed redemptions: {}", file.tag, e.what());
    return core::fail(e.what());
  }
  // The check names the same type that readIds parses, so writer and reader agree on the file's
  // shape.
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<std::vector<std::string>>()});
      !written) {
    logger()->error("{} Failed to write processed redemptions file: {}", file.tag, written.error());
    return core::fail(std::move(written.error()));
  }
  logger()->debug("{} Saved {} processed redemption IDs to {}", file.tag, ids.size(), quoted(*path));
  return {};
}

// Writes the set's newest ids; the caller holds the set's lock.
QCoro::Task<> store(const HandledRedemptions& set, const HandledFile& file) {
  // Writing now would replace ids this process has never seen: with 800 ids in the unreadable file
  // and one in memory, only that one would be left. The ids in memory still keep redemptions from
  // being repeated while the process runs.
  if (!set.fileRead) {
    logger()->warn("{} Processed redemptions not saved: their file could not be read", file.tag);
    co_return;
  }
  // The ids are copied here, under the caller's lock, and belong to the task, which never touches
  // the set itself. A failed write is logged and leaves the mark in memory only.
  auto task = core::offThread([&file, ids = set.ids.newest(file.limit)] { return writeIds(file, ids); });
  co_await std::move(task);
}

// Leaves out the rows in `ids` and marks the too old ones in it; the rest, in the order received.
std::vector<twitch::TwitchRedemption> sortAgainst(HandledIds& ids, std::vector<twitch::TwitchRedemption> rows,
                                                  std::chrono::system_clock::time_point now) {
  std::vector<twitch::TwitchRedemption> fresh;
  for (auto& row : rows) {
    // Tested before the age, so an old row that is already marked is not marked again and causes
    // no further file write.
    if (ids.contains(row.id)) continue;
    if (redemption_too_old(row.redeemed_at, now)) {
      ids.insert(row.id);
    } else {
      // Fresh rows are returned without being marked; a caller that means to act on one still has
      // to take it.
      fresh.push_back(std::move(row));
    }
  }
  return fresh;
}

}  // namespace

core::Result<fs::path> get_processed_redemptions_path() { return redemptions_file_path(kSmartHomeFile.name); }
core::Result<fs::path> get_processed_scene_switch_redemptions_path() {
  return redemptions_file_path(kSceneSwitchFile.name);
}

// Reads on the calling thread into a set of its own; the shared set in RedemptionsState is neither
// locked nor changed.
HandledIds load_processed_redemptions() {
  HandledIds ids;
  if (auto stored = readIds(kSmartHomeFile))
    for (const auto& id : *stored) ids.insert(id);
  return ids;
}

void save_processed_redemptions(const HandledIds& ids) { save_handled_redemptions(HandledKind::SmartHome, ids); }

// Writes what it is given without looking at fileRead, so the file afterwards holds nothing but
// the newest of these ids. The caller must pass the full set.
core::Result<> save_handled_redemptions(HandledKind kind, const HandledIds& ids) {
  const auto& file = fileOf(kind);
  return writeIds(file, ids.newest(file.limit));
}

bool redemption_too_old(std::string_view redeemed_at, std::chrono::system_clock::time_point now) {
  const auto at = core::parseRfc3339(redeemed_at);
  // A row whose time does not read is kept, so it is still acted on.
  if (!at) return false;
  // The cast cuts off the fraction: an age of 300.9 seconds counts as 300 and is still acted on,
  // 301 is too old. A future time gives a negative age.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
  return age > kRedemptionAgeLimit;
}

QCoro::Task<> load_handled_redemptions(RedemptionsState& state, HandledKind kind, std::string loadedLine) {
  const auto& file = fileOf(kind);
  auto pendingSet = setOf(state, kind).lock();
  auto set = co_await std::move(pendingSet);
  // Both conditions are needed: ids taken while the file was unreadable must not stop a later
  // read, and a set still empty after a read is read for again.
  if (set->fileRead && !set->ids.empty()) co_return;
  // The lock is kept during the read, so no other road can test the set before the stored ids are
  // in it.
  auto task = core::offThread([&file] { return readIds(file); });
  auto stored = co_await std::move(task);
  // Leaves fileRead as it was, so after a failed first read the next load tries again and store
  // goes on refusing to write.
  if (!stored) co_return;
  set->fileRead = true;
  if (stored->empty()) co_return;
  // Ids already in memory were handled after any the file holds.
  HandledIds merged;
  // Order matters, since trimming drops from the front: a file with a, b and a memory with c give
  // a, b, c, and a goes first.
  for (const auto& id : *stored) merged.insert(id);
  for (const auto& id : set->ids.newest(set->ids.size())) merged.insert(id);
  set->ids = std::move(merged);
  // The text is known only at run time, so its placeholder is not checked when compiling. The
  // count is that of the merged set, including ids that were only in memory.
  if (!loadedLine.empty()) logger()->info(fmt::runtime(loadedLine), set->ids.size());
}

QCoro::Task<> load_processed_smart_home_redemptions(RedemptionsState& state, std::string loadedLine) {
  auto loading = load_handled_redemptions(state, HandledKind::SmartHome, std::move(loadedLine));
  co_await std::move(loading);
}

QCoro::Task<std::vector<twitch::TwitchRedemption>> sort_handled_redemptions(RedemptionsState& state, HandledKind kind,
                                                                            std::vector<twitch::TwitchRedemption> rows,
                                                                            std::chrono::system_clock::time_point now) {
  auto pendingSet2 = setOf(state, kind).lock();
  auto set = co_await std::move(pendingSet2);
  const auto handledBefore = set->ids.size();
  auto fresh = sortAgainst(set->ids, std::move(rows), now);
  // An insert is the only change made in between, so a different size means that something was
  // marked. It must be compared before the trimming: a full set of 500 grows to 501 and shrinks
  // back to 500, which would hide the change.
  const bool marked = set->ids.size() != handledBefore;
  bound(kind, set->ids);
  if (marked) {
    auto storing = store(*set, fileOf(kind));
    co_await std::move(storing);
  }
  co_return fresh;
}

QCoro::Task<bool> take_redemption(RedemptionsState& state, HandledKind kind, std::string redemption_id,
                                  bool notedAlready) {
  // The load locks the same set and lets it go when it ends, so it is finished before the lock is
  // taken here. If the file could not be read, the test below knows only the ids in memory.
  auto loading = load_handled_redemptions(state, kind);
  co_await std::move(loading);
  auto pendingSet3 = setOf(state, kind).lock();
  auto set = co_await std::move(pendingSet3);
  // Leaves before claim_for_action, so an id handled earlier does not touch the shared acted-on
  // record.
  if (set->ids.contains(redemption_id)) co_return false;
  // The acted-on record is tested and marked without a wait, under the set's lock: the other road
  // either noted it first and owns it, or finds it noted here.
  if (!notedAlready && !claim_for_action(state, redemption_id)) co_return false;
  // Marked and written before the caller hears true, so the action starts only after the mark was
  // stored or its write failed. A failed write still gives true.
  set->ids.insert(redemption_id);
  bound(kind, set->ids);
  auto storing = store(*set, fileOf(kind));
  co_await std::move(storing);
  co_return true;
}

// Only a look: the lock is gone once the answer is returned, so false reserves nothing and another
// road may take the redemption right after. Acting on one needs take_redemption.
QCoro::Task<bool> handled_before(RedemptionsState& state, HandledKind kind, std::string redemption_id) {
  auto loading = load_handled_redemptions(state, kind);
  co_await std::move(loading);
  auto pendingSet = setOf(state, kind).lock();
  auto set = co_await std::move(pendingSet);
  co_return set->ids.contains(redemption_id);
}

}  // namespace redemptions
