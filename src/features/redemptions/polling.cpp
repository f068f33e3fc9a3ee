#include "features/redemptions/polling.h"

#include <chrono>
#include <utility>

#include "features/redemptions/configs.h"
#include "features/redemptions/listing.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/processor.h"
#include "features/redemptions/road.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

constexpr int kUnauthorized = 401;

QCoro::Task<std::vector<std::string>> smartHomeRewardIds(RedemptionsState& state) {
  auto pendingConfigs = state.SMART_HOME_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  auto filling = fill_smart_home_configs(*configs);
  co_await std::move(filling);
  std::vector<std::string> ids;
  for (const auto& config : *configs) ids.push_back(config.reward_id);
  co_return ids;
}

QCoro::Task<std::vector<SceneSwitchConfig>> sceneSwitchConfigs(RedemptionsState& state) {
  auto pendingConfigs2 = state.SCENE_SWITCH_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs2);
  auto filling = fill_scene_switch_configs(*configs);
  co_await std::move(filling);
  std::vector<SceneSwitchConfig> copy = *configs;
  co_return copy;
}

}  // namespace

void add_candidates(std::vector<Candidate>& candidates, const std::string& reward_id, std::string_view status,
                    std::vector<twitch::TwitchRedemption> rows) {
  for (auto& row : rows) candidates.push_back({reward_id, std::string(status), std::move(row)});
}

void serve_oldest_first(std::vector<Candidate>& candidates) {
  oldest_first(candidates, [](const Candidate& c) -> const std::string& { return c.row.redeemed_at; });
}

QCoro::Task<std::vector<twitch::TwitchRedemption>> list_for_pass(PollingRun& run, std::string reward_id,
                                                                 std::string_view status, std::string_view sort) {
  auto listing = list_reward_redemptions(run.who, std::move(reward_id), status, sort);
  auto answer = co_await std::move(listing);
  if (answer) co_return std::move(*answer);
  const auto& error = answer.error();
  if (error.kind == core::ErrorKind::Refused && error.status == kUnauthorized && !run.signInRefusalLogged) {
    run.signInRefusalLogged = true;
    logger()->warn(
        "[BackgroundPolling] Twitch refused the sign-in (401 Unauthorized): redemptions are not "
        "polled until the streamer signs in again");
  }
  co_return std::vector<twitch::TwitchRedemption>{};
}

namespace {

QCoro::Task<std::vector<Candidate>> cycleCandidates(PollingRun& run, HandledKind kind,
                                                    const std::vector<std::string>& rewardIds) {
  std::vector<Candidate> candidates;
  for (const auto& rewardId : rewardIds) {
    for (const auto status : kPolledStatuses) {
      auto listing = list_for_pass(run, rewardId, status, "NEWEST");
      auto rows = co_await std::move(listing);
      auto sorting = sort_handled_redemptions(run.state, kind, std::move(rows), std::chrono::system_clock::now());
      add_candidates(candidates, rewardId, status, co_await std::move(sorting));
    }
  }
  serve_oldest_first(candidates);
  co_return candidates;
}

}  // namespace

QCoro::Task<core::Result<>> poll_redemptions_internal(PollingRun& run) {
  auto& state = run.state;
  auto loading = load_processed_smart_home_redemptions(state);
  co_await std::move(loading);
  auto configured = smartHomeRewardIds(state);
  const auto rewardIds = co_await std::move(configured);
  if (rewardIds.empty()) co_return core::fail("No smart home configs");

  auto finding = cycleCandidates(run, HandledKind::SmartHome, rewardIds);
  auto candidates = co_await std::move(finding);
  for (auto& [rewardId, status, row] : candidates) {
    // Marked before anything is done: a failure below is never retried.
    auto taking = take_redemption(state, HandledKind::SmartHome, row.id);
    if (!co_await std::move(taking)) continue;  // another road took it meanwhile
    logger()->info("✨ [BackgroundPolling] Processing redemption from {} (reward: {})", row.user_name, rewardId);
    auto acting = act_on_light_redemption(state, rewardId, row.id, row.user_name, row.user_input, status, run.who,
                                          "[BackgroundPolling]");
    auto scene = co_await std::move(acting);
    if (!scene) {
      logger()->warn("❌ [BackgroundPolling] Failed to process: {}", scene.error());
      continue;
    }
    logger()->info("✅ [BackgroundPolling] Activated scene {} for {}", *scene, row.user_name);
  }
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> poll_scene_switch_internal(PollingRun& run) {
  auto& state = run.state;
  auto configured = sceneSwitchConfigs(state);
  const auto configs = co_await std::move(configured);
  if (configs.empty()) co_return core::fail("No scene switch configs");
  auto loading = load_handled_redemptions(state, HandledKind::SceneSwitch);
  co_await std::move(loading);

  std::vector<std::string> rewardIds;
  for (const auto& config : configs) rewardIds.push_back(config.reward_id);
  auto finding = cycleCandidates(run, HandledKind::SceneSwitch, rewardIds);
  auto candidates = co_await std::move(finding);
  for (auto& [rewardId, status, row] : candidates) {
    auto taking = take_redemption(state, HandledKind::SceneSwitch, row.id);
    if (!co_await std::move(taking)) continue;  // another road took it meanwhile
    logger()->info("✨ [BackgroundPolling/SceneSwitch] Processing from {} for scene switch", row.user_name);
    auto processing = process_scene_switch_internal(state, row.id, rewardId, row.user_name, row.user_input,
                                                    viewer_switch_terms(status, run.who));
    auto scene = co_await std::move(processing);
    if (!scene) {
      logger()->error("[BackgroundPolling/SceneSwitch] Failed: {}", scene.error());
      continue;
    }
    logger()->info("✅ [BackgroundPolling/SceneSwitch] Enqueued scene {} for {}", *scene, row.user_name);
  }
  co_return core::Result<>{};
}

}  // namespace redemptions
