/*
 * Polls Twitch for redemptions of three reward kinds and acts on those not handled yet. Each pass
 * loads its kind's handled ids, collects the reward ids, and lets cycleCandidates list them, drop
 * handled and too old rows and order the rest by redemption time. It then takes the candidates one
 * by one with take_redemption and acts on those it got. PollingRun carries what outlives a single
 * listing: refused rewards, the logged sign-in refusal and the record's lifetime, which is tested
 * after each listing and before each candidate because run.state is only a reference.
 */
#include "features/redemptions/polling.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "features/redemptions/configs.h"
#include "features/redemptions/listing.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/processor.h"
#include "features/redemptions/road.h"
#include "features/redemptions/tts_rewards.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

// The two refusals differ in reach: a 401 concerns the sign-in and so every reward, a 403 only the
// reward that was asked for.
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;

// The list stays locked while it is filled and read, so the ids come from the filled list; the
// caller gets copies and needs no lock.
QCoro::Task<std::vector<std::string>> smartHomeRewardIds(RedemptionsState& state) {
  auto pendingConfigs = state.SMART_HOME_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  auto filling = fill_smart_home_configs(*configs);
  co_await std::move(filling);
  std::vector<std::string> ids;
  for (const auto& config : *configs) ids.push_back(config.reward_id);
  co_return ids;
}

// Hands back a copy of the whole list, so that the caller can go through it across later waits
// without keeping the configurations locked.
QCoro::Task<std::vector<SceneSwitchConfig>> sceneSwitchConfigs(RedemptionsState& state) {
  auto pendingConfigs2 = state.SCENE_SWITCH_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs2);
  auto filling = fill_scene_switch_configs(*configs);
  co_await std::move(filling);
  std::vector<SceneSwitchConfig> copy = *configs;
  co_return copy;
}

// The later claimants' rewards, less those an earlier claimant (a light-scene, scene-switch or
// text-to-speech configuration) takes first.
QCoro::Task<std::vector<std::string>> rewardActionIds(RedemptionsState& state, eventsub::Claimants claimants) {
  auto claimed = eventsub::claimant_reward_ids(claimants);
  auto ids = co_await std::move(claimed);
  // With nothing claimed there is nothing to subtract, so the three configuration lists are not
  // asked for.
  if (ids.empty()) co_return ids;
  auto lights = smartHomeRewardIds(state);
  std::vector<std::string> earlier = co_await std::move(lights);
  auto scenes = sceneSwitchConfigs(state);
  const auto sceneConfigs = co_await std::move(scenes);
  for (const auto& config : sceneConfigs) earlier.push_back(config.reward_id);
  auto speech = get_tts_reward_configs(state);
  const auto speechConfigs = co_await std::move(speech);
  for (const auto& config : speechConfigs) earlier.push_back(config.reward_id);
  // With a, b and c claimed, b a light-scene reward and c a text-to-speech one, only a is left.
  // The ids that stay keep the claimants' order.
  std::erase_if(ids,
                [&](const std::string& id) { return std::find(earlier.begin(), earlier.end(), id) != earlier.end(); });
  co_return ids;
}

}  // namespace

// Appends, so rows of earlier listings stay. The reward id and status are copied into each
// candidate, which therefore does not depend on the caller's strings.
void add_candidates(std::vector<Candidate>& candidates, const std::string& reward_id, std::string_view status,
                    std::vector<twitch::TwitchRedemption> rows) {
  for (auto& row : rows) candidates.push_back({reward_id, std::string(status), std::move(row)});
}

// The sort is stable: redemptions with equal times stay in the order they were listed, reward by
// reward and status by status.
void serve_oldest_first(std::vector<Candidate>& candidates) {
  oldest_first(candidates, [](const Candidate& c) -> const std::string& { return c.row.redeemed_at; });
}

// An empty answer can mean no redemptions, a reward refused earlier, a failed listing or a state
// record that has gone. A caller that goes on to use run.state must test run.record itself to tell
// the last case apart.
QCoro::Task<std::vector<twitch::TwitchRedemption>> list_for_pass(PollingRun& run, std::string reward_id,
                                                                 std::string_view status, std::string_view sort) {
  if (run.refusedRewards.contains(reward_id)) co_return std::vector<twitch::TwitchRedemption>{};
  auto listing = list_reward_redemptions(run.who, reward_id, status, sort);
  auto answer = co_await std::move(listing);
  // Tested before the answer is looked at, so a request that outlives the record neither logs nor
  // changes the run's notes.
  if (!run.record) co_return std::vector<twitch::TwitchRedemption>{};
  if (answer) co_return std::move(*answer);
  const auto& error = answer.error();
  // Only this refusal bars the reward for the rest of the run. After other failures it is asked
  // for again at the next listing.
  if (error.kind == core::ErrorKind::Refused && error.status == kForbidden) {
    logger()->warn(
        "[BackgroundPolling] Twitch does not list the redemptions of reward {} (403: {}); only EventSub "
        "brings them",
        reward_id, error.text);
    // The id is moved away only here, after the warning has used it; nothing below reads it.
    run.refusedRewards.insert(std::move(reward_id));
  }
  // The flag sits in the run, not in the pass: three listings that all answer 401 leave one line
  // in the log, even when they belong to different passes.
  if (error.kind == core::ErrorKind::Refused && error.status == kUnauthorized && !run.signInRefusalLogged) {
    run.signInRefusalLogged = true;
    logger()->warn(
        "[BackgroundPolling] Twitch refused the sign-in (401 Unauthorized): redemptions are not "
        "polled until the streamer signs in again");
  }
  co_return std::vector<twitch::TwitchRedemption>{};
}

namespace {

// The rows gathered here are new but not yet marked as handled; that is left to take_redemption. A
// redemption fulfilled between the two listings of its reward can therefore appear twice, and the
// second one is turned away when it is taken.
QCoro::Task<std::vector<Candidate>> cycleCandidates(PollingRun& run, HandledKind kind,
                                                    const std::vector<std::string>& rewardIds) {
  std::vector<Candidate> candidates;
  for (const auto& rewardId : rewardIds) {
    // Both statuses of a reward are asked for before the next reward, so a 403 on the first
    // already spares the request for the second.
    for (const auto status : kPolledStatuses) {
      auto listing = list_for_pass(run, rewardId, status, "NEWEST");
      auto rows = co_await std::move(listing);
      // An empty list alone does not show that the record has gone, and the next step would lock a
      // set inside it.
      if (!run.record) co_return std::vector<Candidate>{};
      // The age is measured when this answer arrives, not when the cycle began, so slow earlier
      // listings do not make old rows look younger.
      auto sorting = sort_handled_redemptions(run.state, kind, std::move(rows), std::chrono::system_clock::now());
      add_candidates(candidates, rewardId, status, co_await std::move(sorting));
    }
  }
  // Sorted only once all listings are in, since the order must hold across rewards: a redemption
  // of the second reward at 12:00:01 goes before one of the first at 12:00:05.
  serve_oldest_first(candidates);
  co_return candidates;
}

// The pass ends without a word: the loop finds the record gone too.
core::Result<> recordGone() { return core::fail("The redemptions record went away"); }

}  // namespace

QCoro::Task<core::Result<>> poll_redemptions_internal(PollingRun& run) {
  auto& state = run.state;
  // Needed before cycleCandidates, because sort_handled_redemptions does not read the file itself:
  // against an unloaded set, rows handled before a restart would pass as new.
  auto loading = load_processed_smart_home_redemptions(state);
  co_await std::move(loading);
  auto configured = smartHomeRewardIds(state);
  const auto rewardIds = co_await std::move(configured);
  if (rewardIds.empty()) co_return core::fail("No smart home configs");

  auto finding = cycleCandidates(run, HandledKind::SmartHome, rewardIds);
  auto candidates = co_await std::move(finding);
  for (auto& [rewardId, status, row] : candidates) {
    // Acting on the previous candidate waited on other work, during which the record may have
    // gone.
    if (!run.record) co_return recordGone();
    // Marked before anything is done: a failure below is never retried.
    auto taking = take_redemption(state, HandledKind::SmartHome, row.id);
    if (!co_await std::move(taking)) continue;  // another road took it meanwhile
    logger()->info("✨ [BackgroundPolling] Processing redemption from {} (reward: {})", row.user_name, rewardId);
    // The status passed on is the one the row was listed under; it may have changed on Twitch
    // since.
    auto acting = act_on_light_redemption(state, rewardId, row.id, row.user_name, row.user_input, status, run.who,
                                          "[BackgroundPolling]");
    auto scene = co_await std::move(acting);
    if (!scene) {
      logger()->warn("❌ [BackgroundPolling] Failed to process: {}", scene.error());
      continue;
    }
    logger()->info("✅ [BackgroundPolling] Activated scene {} for {}", *scene, row.user_name);
  }
  // Success even when no candidate was found or each one failed; those failures are only logged.
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> poll_scene_switch_internal(PollingRun& run) {
  auto& state = run.state;
  auto configured = sceneSwitchConfigs(state);
  const auto configs = co_await std::move(configured);
  if (configs.empty()) co_return core::fail("No scene switch configs");
  auto loading = load_handled_redemptions(state, HandledKind::SceneSwitch);
  co_await std::move(loading);

  // A reward id that stands in two configurations is listed twice, yet each of its redemptions is
  // taken once.
  std::vector<std::string> rewardIds;
  for (const auto& config : configs) rewardIds.push_back(config.reward_id);
  auto finding = cycleCandidates(run, HandledKind::SceneSwitch, rewardIds);
  auto candidates = co_await std::move(finding);
  for (auto& [rewardId, status, row] : candidates) {
    if (!run.record) co_return recordGone();
    auto taking = take_redemption(state, HandledKind::SceneSwitch, row.id);
    if (!co_await std::move(taking)) continue;  // another road took it meanwhile
    logger()->info("✨ [BackgroundPolling/SceneSwitch] Processing from {} for scene switch", row.user_name);
    // Returns once the switch is queued or waits for approval, not when it has played, so the pass
    // does not wait out the time on screen.
    auto processing = process_scene_switch_internal(state, row.id, rewardId, row.user_name, row.user_input,
                                                    viewer_switch_terms(status, run.who));
    auto scene = co_await std::move(processing);
    // The configurations are read afresh in there, so this also covers a reward whose
    // configuration went after the copy above was made, and a switch with neither a configured
    // scene nor viewer text. The redemption stays marked.
    if (!scene) {
      logger()->error("[BackgroundPolling/SceneSwitch] Failed: {}", scene.error());
      continue;
    }
    logger()->info("✅ [BackgroundPolling/SceneSwitch] Enqueued scene {} for {}", *scene, row.user_name);
  }
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> poll_reward_actions_internal(PollingRun& run) {
  auto& state = run.state;
  // Tested before the claimants are dereferenced below; having none ends the pass with the same
  // error as claimants without rewards.
  if (!run.claimants) co_return core::fail("No game or automation rewards");
  auto configured = rewardActionIds(state, *run.claimants);
  const auto rewardIds = co_await std::move(configured);
  if (rewardIds.empty()) co_return core::fail("No game or automation rewards");
  auto loading = load_handled_redemptions(state, HandledKind::RewardAction);
  co_await std::move(loading);

  auto finding = cycleCandidates(run, HandledKind::RewardAction, rewardIds);
  auto candidates = co_await std::move(finding);
  for (auto& [rewardId, status, row] : candidates) {
    if (!run.record) co_return recordGone();
    // Marked before anything is done, as EventSub's road would have: a failed action is not retried.
    auto taking = take_redemption(state, HandledKind::RewardAction, row.id);
    if (!co_await std::move(taking)) continue;  // another road took it meanwhile
    logger()->info("✨ [BackgroundPolling] Processing {} redemption {} from {} (reward: {})", status, row.id,
                   row.user_name, rewardId);
    // The reward ids were gathered before the listings, so the claimants may have changed by now.
    // A false answer is only logged, and the redemption stays taken.
    auto offering = eventsub::offer_to_claimants(*run.claimants, rewardId, row.user_name, "[BackgroundPolling]");
    if (!co_await std::move(offering))
      logger()->info("[BackgroundPolling] Reward {} is no longer a game or automation reward", rewardId);
  }
  co_return core::Result<>{};
}

}  // namespace redemptions
