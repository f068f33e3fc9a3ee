/*
 * Carries out a scene-switch redemption immediately: it looks up the reward's configuration, picks
 * the target scene, switches OBS and then marks the redemption if asked. Whether duration_seconds
 * is set decides between a permanent switch, which moves the master scene, and a temporary one,
 * which spawns a timer for the way back. The master scene sits behind a lock in RedemptionsState,
 * and the order in which that lock is taken and released matters in both paths.
 */
#include "commands/redemptions/direct_switch.h"

#include <chrono>
#include <utility>

#include "commands/obs/scenes.h"
#include "commands/redemptions/configs.h"
#include "commands/redemptions/processor.h"
#include "commands/twitch/rewards.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("redemptions"); }

// What a direct switch reaches: the queue's statics, OBS, and the session that fulfils.
struct Reach {
  // References only: copying a Reach copies no state, and all three objects must outlive the
  // coroutines that use it.
  RedemptionsState& state;
  obs::SharedState& obs;
  twitch::SharedState& session;
};

// The configuration is taken by reference; that holds because the callers await this task while
// their own configuration is alive. Success is also returned when there is nothing to mark.
QCoro::Task<core::Result<>> fulfilIfAsked(Reach reach, const SceneSwitchConfig& config, std::string redemptionId) {
  if (!config.auto_fulfill) co_return core::Result<>{};
  auto marking = update_redemption_status(reach.session, config.reward_id, std::move(redemptionId), "FULFILLED");
  auto marked = co_await std::move(marking);
  if (!marked) co_return core::fail(marked.error());
  co_return core::Result<>{};
}

// Sets the master scene to `scene` unless one is set meanwhile; `line` is logged when it does.
QCoro::Task<> adoptMasterIfUnset(RedemptionsState& state, const std::string& scene, const char* line) {
  // Checked under a lock of its own, because the caller has released the master since it looked
  // and another redemption may have set one.
  auto master = co_await state.MASTER_OBS_SCENE.lock();
  if (*master) co_return;
  // The format text arrives as a parameter, so it can't be checked at compile time and needs
  // fmt::runtime.
  logger()->info(fmt::runtime(line), scene);
  *master = scene;
}

QCoro::Task<core::Result<>> switchPermanently(Reach reach, const SceneSwitchConfig& config, const std::string& target,
                                              std::string redemptionId) {
  logger()->info("[SceneSwitch] Permanent change - updating master scene to: {}", target);
  // Set before OBS is asked, and held across both requests: a concurrent redemption, a skip or
  // the queue processor reads the master only once they are done.
  auto master = co_await reach.state.MASTER_OBS_SCENE.lock();
  *master = target;
  auto switching = obs::switch_scene(target, reach.obs);
  // A failed switch ends here, before the redemption is marked as fulfilled.
  if (auto switched = co_await std::move(switching); !switched) co_return core::fail(switched.error());
  auto fulfilling = fulfilIfAsked(reach, config, std::move(redemptionId));
  co_return co_await std::move(fulfilling);
}

QCoro::Task<core::Result<>> switchForAWhile(Reach reach, const SceneSwitchConfig& config, const std::string& target,
                                            std::string redemptionId) {
  auto& state = reach.state;
  // The scene to go back to is looked for in order: the reward's own return scene, the master,
  // then the scene recorded for OBS.
  std::optional<std::string> returnScene = config.return_scene;
  if (!returnScene) {
    // The inner block releases the master before adoptMasterIfUnset asks for the same lock.
    auto master = co_await state.MASTER_OBS_SCENE.lock();
    returnScene = *master;
  }
  if (returnScene) {
    auto adopting = adoptMasterIfUnset(state, *returnScene, "[SceneSwitch] No master scene set, using return_scene as master: {}");
    co_await std::move(adopting);
  } else if (auto recorded = reach.obs.snapshot().current_scene) {
    // Has to be read before the switch below; afterwards the recorded scene could be the target
    // itself.
    returnScene = recorded;
    auto adopting = adoptMasterIfUnset(state, *returnScene, "[SceneSwitch] No master scene set, using current scene as master: {}");
    co_await std::move(adopting);
  }

  auto switching = obs::switch_scene(target, reach.obs);
  if (auto switched = co_await std::move(switching); !switched) co_return core::fail(switched.error());
  auto fulfilling = fulfilIfAsked(reach, config, std::move(redemptionId));
  // The result is kept instead of returned at once, because the return still has to be scheduled.
  auto fulfilled = co_await std::move(fulfilling);

  // Scheduled before a failed fulfilment is reported, so the temporary scene does not stay.
  if (returnScene) {
    logger()->info("[SceneSwitch] Will return to scene: {} after {} seconds", *returnScene, *config.duration_seconds);
    // The duration is read without a check: this path is chosen only when duration_seconds is set.
    scene_switch_return_timer(*returnScene, *config.duration_seconds);
  } else {
    logger()->warn("[SceneSwitch] No return scene configured and no master scene set!");
  }
  co_return fulfilled;
}

// Takes the scene by value, since the caller that spawned it has long returned when the sleep
// ends.
QCoro::Task<> returnLater(std::string scene, std::uint32_t seconds) {
  auto waiting = core::clock().sleep(std::chrono::seconds(seconds));
  co_await std::move(waiting);
  logger()->info("[SceneSwitch] Duration ended, returning to scene: {} after {} seconds", scene, seconds);
  auto switching = obs::switch_scene_direct(scene);
  if (auto back = co_await std::move(switching); back)
    logger()->info("[SceneSwitch] Successfully returned to scene: {}", scene);
  else
    logger()->error("[SceneSwitch] Failed to return to scene {}: {}", scene, back.error());
}

}  // namespace

QCoro::Task<core::Result<std::string>> process_scene_switch_redemption(std::string redemptionId, std::string rewardId,
                                                                       std::optional<std::string> userInput,
                                                                       RedemptionsState& state, obs::SharedState& obsState,
                                                                       twitch::SharedState& session) {
  // A copy is taken so that the configuration lock is free again before OBS and Twitch are asked,
  // which can take a while.
  std::optional<SceneSwitchConfig> config;
  {
    auto configs = co_await state.SCENE_SWITCH_CONFIGS.lock();
    if (const auto* found = find_reward_config(*configs, rewardId)) config = *found;
  }
  // An unknown reward is NotFound, while a known reward that yields no scene is BadInput.
  if (!config) co_return core::fail(core::ErrorKind::NotFound, "No scene switch config found for this reward");
  auto target = target_scene_for(*config, userInput);
  if (!target) co_return core::fail(core::ErrorKind::BadInput, "No target scene specified");

  const Reach reach{state, obsState, session};
  // With a duration of 30, OBS shows the target and goes back after 30 seconds; with none, the
  // target stays and becomes the master. A duration of 0 counts as set and so takes the temporary
  // path.
  auto switching = config->duration_seconds ? switchForAWhile(reach, *config, *target, redemptionId)
                                            : switchPermanently(reach, *config, *target, redemptionId);
  // The switch is awaited here, which keeps the configuration and target it refers to alive until
  // it is done.
  if (auto done = co_await std::move(switching); !done) co_return core::fail(done.error());
  logger()->info("[SceneSwitch] Processed redemption: {} -> {}", redemptionId, *target);
  co_return *target;
}

void scene_switch_return_timer(std::string scene, std::uint32_t seconds) {
  core::spawn(returnLater(std::move(scene), seconds), "scene-switch return");
}

}  // namespace twitch
