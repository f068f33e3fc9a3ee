/*
 * Remembers which redemptions were acted on, so that a poller listing the same rows again and
 * again acts once on each. A poller first has an answer sorted, which drops known rows and marks
 * old ones, then claims each remaining row just before acting on it. For light scenes the set is
 * first filled from the file, and later marks are written back off the calling thread while the
 * set's lock is held. The set's `fileRead` flag ties the two together: nothing is written until a
 * read has gone through.
 */
#include "commands/redemptions/processed.h"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "commands/redemptions/history.h"
#include "core/files.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "core/stamps.h"

namespace twitch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "processed_smart_home_redemptions.json";

auto logger() { return core::log("redemptions"); }

// The path as a JSON string, so that quotes and backslashes in it are escaped in the log.
std::string quoted(const fs::path& path) { return core::json::dump(core::json::Json(path.string())); }

// The stored ids: none when there is no file or it does not parse (the next write sets it aside).
// An error only when the file could not be read, which says nothing about what it holds.
core::Result<std::vector<std::string>> readIds() {
  auto path = get_processed_redemptions_path();
  if (!path) {
    logger()->error("[SmartHome] Failed to get processed redemptions path: {}", path.error());
    return std::vector<std::string>{};
  }
  auto bytes = core::files::readIfExists(*path);
  if (!bytes) {
    logger()->error("[SmartHome] Failed to read processed redemptions file: {}", bytes.error());
    // Passed on as an error, not as an empty list: the loader then leaves `fileRead` down, and
    // `store` keeps off a file whose ids are unknown.
    return core::fail(bytes.error());
  }
  if (!*bytes) {
    logger()->info("[SmartHome] No processed redemptions file found at {}", quoted(*path));
    return std::vector<std::string>{};
  }
  auto ids = core::json::readText<std::vector<std::string>>(**bytes);
  if (!ids) {
    logger()->error("[SmartHome] Failed to parse processed redemptions JSON: {}", ids.error());
    return std::vector<std::string>{};
  }
  logger()->info("[SmartHome] Loaded {} processed redemption IDs from {}", ids->size(), quoted(*path));
  return std::move(*ids);
}

void writeIds(const std::vector<std::string>& ids) {
  auto path = get_processed_redemptions_path();
  if (!path) {
    logger()->error("[SmartHome] Failed to get processed redemptions path: {}", path.error());
    return;
  }
  std::string text;
  try {
    text = core::json::dump(core::json::write(ids));
  } catch (const std::exception& e) {
    logger()->error("[SmartHome] Failed to serialize processed redemptions: {}", e.what());
    return;
  }
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<std::vector<std::string>>()});
      !written) {
    logger()->error("[SmartHome] Failed to write processed redemptions file: {}", written.error());
    return;
  }
  logger()->debug("[SmartHome] Saved {} processed redemption IDs to {}", ids.size(), quoted(*path));
}

// Writes the set's newest ids; the caller holds the set's lock.
QCoro::Task<> store(const HandledRedemptions& set) {
  // The file may hold ids that memory lacks; writing now would replace them with the few handled
  // since the start.
  if (!set.fileRead) {
    logger()->warn("[SmartHome] Processed redemptions not saved: their file could not be read");
    co_return;
  }
  // The thread works on its own copy of the ids. Waiting for it keeps the caller's lock held until
  // the write ends, so an older list cannot land on top of a newer one.
  auto task = core::offThread([ids = set.ids.newest(kProcessedFileLimit)] { writeIds(ids); });
  co_await std::move(task);
}

// Leaves out the rows in `ids` and marks the too old ones in it; the rest, in the order received.
std::vector<TwitchRedemption> sortAgainst(HandledIds& ids, std::vector<TwitchRedemption> rows,
                                          std::chrono::system_clock::time_point now) {
  // Fresh rows are returned unmarked; marking them is the claim's work. An id that stands twice
  // among the fresh rows is therefore returned twice, and the second claim fails.
  std::vector<TwitchRedemption> fresh;
  for (auto& row : rows) {
    if (ids.contains(row.id)) continue;
    if (redemption_too_old(row.redeemed_at, now)) {
      ids.insert(row.id);
    } else {
      fresh.push_back(std::move(row));
    }
  }
  return fresh;
}

}  // namespace

core::Result<fs::path> get_processed_redemptions_path() { return redemptions_file_path(kFileName); }

HandledIds load_processed_redemptions() {
  HandledIds ids;
  if (auto stored = readIds())
    for (const auto& id : *stored) ids.insert(id);
  return ids;
}

void save_processed_redemptions(const HandledIds& ids) { writeIds(ids.newest(kProcessedFileLimit)); }

bool redemption_too_old(std::string_view redeemed_at, std::chrono::system_clock::time_point now) {
  const auto at = core::parseRfc3339(redeemed_at);
  if (!at) return false;
  // The cast cuts towards zero: an age of 300.9 seconds counts as 300 and passes, 301.0 is too
  // old.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
  return age > kRedemptionAgeLimit;
}

QCoro::Task<> load_processed_smart_home_redemptions(RedemptionsState& state, std::string loadedLine) {
  auto set = co_await state.PROCESSED_SMART_HOME_REDEMPTIONS.lock();
  // The lock taken above is kept during the read, so a poller that wants to sort or claim waits
  // until the stored ids are in.
  if (set->fileRead && !set->ids.empty()) co_return;
  auto task = core::offThread([] { return readIds(); });
  auto stored = co_await std::move(task);
  // `fileRead` stays as it was, so after a failed first read the next call tries again.
  if (!stored) co_return;
  // Set before the test for emptiness: a missing file also counts as read, or the first ids could
  // never be saved.
  set->fileRead = true;
  if (stored->empty()) co_return;
  // Ids already in memory were handled after any the file holds.
  HandledIds merged;
  for (const auto& id : *stored) merged.insert(id);
  // Order matters because the file keeps the newest ids: with a, b stored and c in memory the set
  // becomes a, b, c, and a is the first to fall out.
  for (const auto& id : set->ids.newest(set->ids.size())) merged.insert(id);
  set->ids = std::move(merged);
  if (!loadedLine.empty()) logger()->info(fmt::runtime(loadedLine), set->ids.size());
}

QCoro::Task<std::vector<TwitchRedemption>> sort_smart_home_redemptions(RedemptionsState& state,
                                                                       std::vector<TwitchRedemption> rows,
                                                                       std::chrono::system_clock::time_point now) {
  auto set = co_await state.PROCESSED_SMART_HOME_REDEMPTIONS.lock();
  const auto handledBefore = set->ids.size();
  auto fresh = sortAgainst(set->ids, std::move(rows), now);
  // An unchanged size is taken to mean that no old row was marked, which spares a file write on
  // each poll.
  if (set->ids.size() != handledBefore) {
    auto storing = store(*set);
    co_await std::move(storing);
  }
  co_return fresh;
}

QCoro::Task<bool> claim_smart_home_redemption(RedemptionsState& state, std::string redemption_id) {
  auto set = co_await state.PROCESSED_SMART_HOME_REDEMPTIONS.lock();
  // The mark in memory decides: the claim holds even when the write below fails, since that is
  // logged only.
  if (!set->ids.insert(redemption_id)) co_return false;
  auto storing = store(*set);
  co_await std::move(storing);
  co_return true;
}

QCoro::Task<std::vector<TwitchRedemption>> sort_scene_switch_redemptions(RedemptionsState& state,
                                                                         std::vector<TwitchRedemption> rows,
                                                                         std::chrono::system_clock::time_point now) {
  auto set = co_await state.PROCESSED_REDEMPTIONS.lock();
  auto fresh = sortAgainst(*set, std::move(rows), now);
  co_return fresh;
}

QCoro::Task<bool> claim_scene_switch_redemption(RedemptionsState& state, std::string redemption_id) {
  auto set = co_await state.PROCESSED_REDEMPTIONS.lock();
  co_return set->insert(redemption_id);
}

}  // namespace twitch
