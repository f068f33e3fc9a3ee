/*
 * One polling pass each for smart-home and scene-switch rewards: list the redemptions of every
 * configured reward in each polled status, keep the new ones, claim them, act, and mark them
 * fulfilled where that applies. A row goes through two claims, one for its own kind of reward and
 * one for the action itself, so that it is not acted on twice. PollingRun carries the state, the
 * credentials and the note that a refused sign-in was already logged.
 */
#include "commands/redemptions/polling.h"

#include <chrono>
#include <utility>

#include "commands/redemptions/acted_on.h"
#include "commands/redemptions/configs.h"
#include "commands/redemptions/light_stack.h"
#include "commands/redemptions/listing.h"
#include "commands/redemptions/processed.h"
#include "commands/redemptions/processor.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("redemptions"); }

constexpr int kUnauthorized = 401;

// The configurations are filled and the ids copied under the lock, which is released on return, so
// it is not held during the requests and actions of the pass.
QCoro::Task<std::vector<std::string>> smartHomeRewardIds(RedemptionsState& state) {
  auto configs = co_await state.SMART_HOME_CONFIGS.lock();
  auto filling = fill_smart_home_configs(*configs);
  co_await std::move(filling);
  std::vector<std::string> ids;
  for (const auto& config : *configs) ids.push_back(config.reward_id);
  co_return ids;
}

QCoro::Task<std::vector<SceneSwitchConfig>> sceneSwitchConfigs(RedemptionsState& state) {
  auto configs = co_await state.SCENE_SWITCH_CONFIGS.lock();
  auto filling = fill_scene_switch_configs(*configs);
  co_await std::move(filling);
  // The pass works on this copy; a configuration changed meanwhile counts from the next pass.
  std::vector<SceneSwitchConfig> copy = *configs;
  co_return copy;
}

}  // namespace

// False means the action was already taken elsewhere. The passes then skip only the action and
// still go on to the fulfilment step.
bool claim_for_loop(RedemptionsState& state, const TwitchRedemption& row) {
  if (claim_for_action(state, row.id)) return true;
  logger()->info("[BackgroundPolling] Redemption {} was already acted on, not acting again", row.id);
  return false;
}

// A failed listing counts as an empty one, so one reward's error doesn't end the pass for the
// others.
QCoro::Task<std::vector<TwitchRedemption>> list_for_pass(PollingRun& run, std::string reward_id,
                                                         std::string_view status, std::string_view sort) {
  auto listing = list_reward_redemptions(run.who, std::move(reward_id), status, sort);
  auto answer = co_await std::move(listing);
  if (answer) co_return std::move(*answer);
  const auto& error = answer.error();
  // A refused sign-in would fail for every reward and status alike, so it is logged once per run;
  // other failures are dropped without a log line.
  if (error.kind == core::ErrorKind::Refused && error.status == kUnauthorized && !run.signInRefusalLogged) {
    run.signInRefusalLogged = true;
    logger()->warn("[BackgroundPolling] Twitch refused the sign-in (401 Unauthorized): redemptions are not "
                   "polled until the streamer signs in again");
  }
  co_return std::vector<TwitchRedemption>{};
}

QCoro::Task<core::Result<>> poll_redemptions_internal(PollingRun& run) {
  auto& state = run.state;
  // Comes before the first listing is sorted, so that redemptions handled earlier are known and
  // not taken for new.
  auto loading = load_processed_smart_home_redemptions(state);
  co_await std::move(loading);
  auto configured = smartHomeRewardIds(state);
  const auto rewardIds = co_await std::move(configured);
  // Reported as an error so the caller can tell an idle pass from one that found nothing new.
  if (rewardIds.empty()) co_return core::fail("No smart home configs");

  for (const auto& rewardId : rewardIds) {
    for (const auto status : kPolledStatuses) {
      auto listing = list_for_pass(run, rewardId, status, "NEWEST");
      auto rows = co_await std::move(listing);
      auto sorting = sort_smart_home_redemptions(state, std::move(rows), std::chrono::system_clock::now());
      auto fresh = co_await std::move(sorting);
      for (auto& row : fresh) {
        // Marked before anything is done: a failure below is never retried.
        auto claiming = claim_smart_home_redemption(state, row.id);
        if (!co_await std::move(claiming)) continue;  // the one-round command took it meanwhile
        logger()->info("✨ [BackgroundPolling] Processing redemption from {} (reward: {})", row.user_name, rewardId);
        // A row that was already acted on passes over this block but not over the fulfilment
        // below, so it can still be marked.
        if (claim_for_loop(state, row)) {
          auto processing = process_smart_home_internal(state, row.id, rewardId, row.user_name, row.user_input);
          auto scene = co_await std::move(processing);
          if (!scene) {
            logger()->warn("❌ [BackgroundPolling] Failed to process: {}", scene.error());
            // Skips the fulfilment, so a redemption whose scene failed keeps its status at Twitch.
            continue;
          }
          logger()->info("✅ [BackgroundPolling] Activated scene {} for {}", *scene, row.user_name);
        }
        // Light scenes are fulfilled whatever the reward's `auto_fulfill` says; the platform
        // refuses to change a redemption it lists as fulfilled.
        if (status != kUnfulfilled) continue;
        auto marking = update_redemption_status_internal(run.who, rewardId, row.id, "FULFILLED");
        // The scene is already active by now, so a failed marking is only logged and the pass goes
        // on.
        if (auto marked = co_await std::move(marking); !marked)
          logger()->warn("⚠️ [BackgroundPolling] Failed to fulfill: {}", marked.error());
      }
    }
  }
  co_return core::Result<>{};
}

// Takes the same steps as the smart-home pass, but keeps whole configurations instead of ids
// because auto_fulfill is needed at the end.
QCoro::Task<core::Result<>> poll_scene_switch_internal(PollingRun& run) {
  auto& state = run.state;
  auto configured = sceneSwitchConfigs(state);
  const auto configs = co_await std::move(configured);
  if (configs.empty()) co_return core::fail("No scene switch configs");

  for (const auto& config : configs) {
    for (const auto status : kPolledStatuses) {
      auto listing = list_for_pass(run, config.reward_id, status, "NEWEST");
      auto rows = co_await std::move(listing);
      auto sorting = sort_scene_switch_redemptions(state, std::move(rows), std::chrono::system_clock::now());
      auto fresh = co_await std::move(sorting);
      for (auto& row : fresh) {
        // The claim comes before the action, so a redemption that fails below is not taken up
        // again in a later round.
        auto claiming = claim_scene_switch_redemption(state, row.id);
        if (!co_await std::move(claiming)) continue;  // the one-round command took it meanwhile
        logger()->info("✨ [BackgroundPolling/SceneSwitch] Processing from {} for scene switch", row.user_name);
        if (claim_for_loop(state, row)) {
          auto processing =
              process_scene_switch_internal(state, row.id, config.reward_id, row.user_name, row.user_input);
          auto scene = co_await std::move(processing);
          if (!scene) {
            logger()->error("[BackgroundPolling/SceneSwitch] Failed: {}", scene.error());
            continue;
          }
          logger()->info("✅ [BackgroundPolling/SceneSwitch] Enqueued scene {} for {}", *scene, row.user_name);
        }
        // Two conditions here: an unfulfilled row with auto_fulfill off is acted on but left open
        // at Twitch, and a row listed as fulfilled is never sent again.
        if (status != kUnfulfilled || !config.auto_fulfill) continue;
        auto marking = update_redemption_status_internal(run.who, config.reward_id, row.id, "FULFILLED");
        if (auto marked = co_await std::move(marking); !marked)
          logger()->debug("[BackgroundPolling/SceneSwitch] Failed to fulfill: {}", marked.error());
      }
    }
  }
  co_return core::Result<>{};
}

}  // namespace twitch
