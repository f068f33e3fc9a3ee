#pragma once
// The light-scene, scene-switch and game-or-automation redemptions already acted on, each kind in
// its set of RedemptionsState and in its file in the application-support folder, so that a
// restart never acts on one again: PROCESSED_SMART_HOME_REDEMPTIONS in
// "processed_smart_home_redemptions.json" (the newest 1000 ids), PROCESSED_REDEMPTIONS in
// "processed_scene_switch_redemptions.json" and PROCESSED_REWARD_ACTION_REDEMPTIONS in
// "processed_reward_action_redemptions.json" (the newest 500 each: Twitch lists each reward's
// newest ten, and only those of the last 300 seconds are acted on). Each file is a compact JSON array of ids, oldest first, written whole through
// the checked writer after every change.
//
// Both roads (EventSub, and the pollers: the background loop's passes and the one-round commands)
// take a redemption through take_redemption, which tests and marks its id in one hold of the
// set's lock together with the shared record of acted-on redemptions, so that two roads or two
// pollers running at once never both act on one redemption.
#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/redemptions/records.h"
#include "features/redemptions/state.h"
#include "peers/twitch/reward_records.h"
#include "core/result.h"
#include "core/stamps.h"

namespace redemptions {

inline constexpr std::size_t kProcessedFileLimit = 1000;
inline constexpr std::size_t kProcessedSceneSwitchFileLimit = 500;
// What the one-round commands trim their set to at their end.
inline constexpr std::size_t kProcessedRoundLimit = 500;
// The largest age, in whole seconds, at which a redemption is still acted on.
inline constexpr std::int64_t kRedemptionAgeLimit = 300;

// The kinds of redemption whose handled ids are kept. RewardAction: those the chess, word-game
// and automation rewards acted on (eventsub/claimants.h).
enum class HandledKind { SmartHome, SceneSwitch, RewardAction };

// ---- the files (blocking) --------------------------------------------------------------------

core::Result<std::filesystem::path> get_processed_redemptions_path();
core::Result<std::filesystem::path> get_processed_scene_switch_redemptions_path();
// The stored light-scene ids in file order, repeats collapsed; empty on any failure (logged).
HandledIds load_processed_redemptions();
// Writes the newest 1000 light-scene ids, oldest first; failures are logged only.
void save_processed_redemptions(const HandledIds& ids);
// Writes the newest ids of the kind to its file; the error of the write, which is logged too.
core::Result<> save_handled_redemptions(HandledKind kind, const HandledIds& ids);

// ---- the roads' steps ------------------------------------------------------------------------

// True when `redeemed_at` (RFC 3339) lies more than 300 whole seconds, the fraction dropped, before
// `now`. A time that does not read, or one in the future, is never too old.
bool redemption_too_old(std::string_view redeemed_at, std::chrono::system_clock::time_point now);

// Reads the kind's file into its set while the set is empty (or the file has not been read yet).
// When it gave ids and `loadedLine` is not empty, logs that (a format text with one "{}") with the
// count.
QCoro::Task<> load_handled_redemptions(RedemptionsState& state, HandledKind kind, std::string loadedLine = {});
QCoro::Task<> load_processed_smart_home_redemptions(RedemptionsState& state, std::string loadedLine = {});

// One answer of the platform, in the order received: rows already handled are left out, rows too
// old are marked handled without action (one file write for all of them), the rest are returned.
QCoro::Task<std::vector<twitch::TwitchRedemption>> sort_handled_redemptions(RedemptionsState& state, HandledKind kind,
                                                                            std::vector<twitch::TwitchRedemption> rows,
                                                                            std::chrono::system_clock::time_point now);

// Takes a redemption for action: false when it is in the kind's handled set (acted on before,
// also before a restart) or another road noted it as acted on; else marks it in both and writes
// the file, as one step. `notedAlready`: the caller has just noted it as acted on itself.
QCoro::Task<bool> take_redemption(RedemptionsState& state, HandledKind kind, std::string redemption_id,
                                  bool notedAlready = false);
// Whether the redemption is in the kind's handled set (its file read first).
QCoro::Task<bool> handled_before(RedemptionsState& state, HandledKind kind, std::string redemption_id);

// Rows of one cycle, oldest redemption first: Twitch lists the newest first, but viewers are
// served in the order they redeemed. Rows whose time does not read keep their order, after the
// others.
template <class Row, class TimeOf>
void oldest_first(std::vector<Row>& rows, TimeOf redeemedAt) {
  const auto key = [&](const Row& row) {
    const auto at = core::parseRfc3339(redeemedAt(row));
    return std::pair(!at.has_value(), at.value_or(core::UtcNanos{}));
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
}

}  // namespace redemptions
