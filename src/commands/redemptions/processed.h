#pragma once
// The redemptions that the pollers have handled. Light-scene ones: PROCESSED_SMART_HOME_REDEMPTIONS
// in memory and "processed_smart_home_redemptions.json" in the application-support folder, so that
// a restart does not act on them again; the file is a compact JSON array of the newest 1000 ids,
// oldest first. Scene-switch ones: PROCESSED_REDEMPTIONS, in memory only.
//
// Both pollers of a kind (the one-round command and the background loop's pass) go through the
// steps below, which test and mark an id under one hold of the set's lock: two pollers running at
// once never both take the same redemption.
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/redemptions/records.h"
#include "commands/redemptions/state.h"
#include "commands/twitch/reward_records.h"
#include "core/result.h"

namespace twitch {

inline constexpr std::size_t kProcessedFileLimit = 1000;
// What the one-round command trims the set to at its end.
inline constexpr std::size_t kProcessedRoundLimit = 500;
// The largest age, in whole seconds, at which a redemption is still acted on.
inline constexpr std::int64_t kRedemptionAgeLimit = 300;

// ---- the file (blocking) ---------------------------------------------------------------------

core::Result<std::filesystem::path> get_processed_redemptions_path();
// The stored ids in file order, repeats collapsed; empty on any failure (logged).
HandledIds load_processed_redemptions();
// Writes the newest 1000 ids, oldest first; failures are logged only.
void save_processed_redemptions(const HandledIds& ids);

// ---- the pollers' steps ----------------------------------------------------------------------

// True when `redeemed_at` (RFC 3339) lies more than 300 whole seconds, the fraction dropped, before
// `now`. A time that does not read, or one in the future, is never too old.
bool redemption_too_old(std::string_view redeemed_at, std::chrono::system_clock::time_point now);

// Reads the file into the set while the set is empty (or the file has not been read yet). When it
// gave ids and `loadedLine` is not empty, logs that (a format text with one "{}") with the count.
QCoro::Task<> load_processed_smart_home_redemptions(RedemptionsState& state, std::string loadedLine = {});

// One answer of the platform, in the order received: rows already handled are left out, rows too
// old are marked handled without action (one file write for all of them), the rest are returned.
QCoro::Task<std::vector<TwitchRedemption>> sort_smart_home_redemptions(RedemptionsState& state,
                                                                       std::vector<TwitchRedemption> rows,
                                                                       std::chrono::system_clock::time_point now);

// Marks one redemption handled and writes the file, as one step; false (nothing written) when a
// poller had already taken it. It counts as handled from here, whatever happens to it next.
QCoro::Task<bool> claim_smart_home_redemption(RedemptionsState& state, std::string redemption_id);

// The same two steps for scene-switch redemptions, whose set (PROCESSED_REDEMPTIONS) is not saved.
QCoro::Task<std::vector<TwitchRedemption>> sort_scene_switch_redemptions(RedemptionsState& state,
                                                                         std::vector<TwitchRedemption> rows,
                                                                         std::chrono::system_clock::time_point now);
QCoro::Task<bool> claim_scene_switch_redemption(RedemptionsState& state, std::string redemption_id);

}  // namespace twitch
