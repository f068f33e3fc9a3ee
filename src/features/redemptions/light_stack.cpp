#include "features/redemptions/light_stack.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "peers/hue/client.h"
#include "peers/hue/credentials.h"
#include "features/hue/scenes.h"
#include "features/redemptions/configs.h"
#include "features/redemptions/history.h"
#include "features/redemptions/processor.h"
#include "features/settings/saved_settings.h"
#include "features/twitch/rewards.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/lifetime.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace redemptions {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kActivationFailed = "Failed to activate scene: {}";

auto logger() { return core::log("redemptions"); }

// A restore the bridge did not answer is tried again after this, then twice as long each time up
// to the longest wait: a bridge back from a short outage gets its lights back within seconds, a
// long outage costs one request every half minute.
constexpr auto kRestoreRetryFirst = 2s;
constexpr auto kRestoreRetryLongest = 30s;

// The bridge may take the same request later: it did not answer, or answered that it is in
// trouble itself. Any other refusal (no saved bridge, a scene it does not have) stays as it is.
bool bridgeUnavailable(const core::Error& error) {
  return error.kind == core::ErrorKind::Transport || error.kind == core::ErrorKind::TimedOut ||
         (error.kind == core::ErrorKind::Refused && error.status >= 500);
}

void dropPendingRestore(RedemptionsState& state, std::string_view why) {
  if (!state.PENDING_LIGHT_RESTORE) return;
  logger()->info("[SmartHome] The pending return to scene {} is dropped: {}",
                 state.PENDING_LIGHT_RESTORE->scene.scene_id, why);
  state.PENDING_LIGHT_RESTORE.reset();
}

// Tries the pending restore of `generation` again with back-off until the bridge takes it or
// refuses it outright, or until it is replaced or dropped.
QCoro::Task<> retryRestore(core::Kept<RedemptionsState> kept, std::uint64_t generation) {
  std::chrono::milliseconds delay = kRestoreRetryFirst;
  auto current = [&]() -> PendingLightRestore* {
    if (!kept) return nullptr;
    auto& pending = kept->PENDING_LIGHT_RESTORE;
    return pending && pending->generation == generation ? &*pending : nullptr;
  };
  for (;;) {
    auto pause = core::clock().sleep(delay, kept.view());
    co_await std::move(pause);
    if (!current()) co_return;
    const HueSceneOnGroup scene = current()->scene;
    logger()->info("[SmartHome] Returning to scene: {} (group: {}), try {}", scene.scene_id, scene.group_id,
                   current()->failures + 1);
    auto recalling = activate_hue_scene_direct(scene.scene_id, scene.group_id);
    auto back = co_await std::move(recalling);
    // Replaced or dropped meanwhile: the newer decision stands.
    auto* pending = current();
    if (!pending) co_return;
    if (back) {
      logger()->info("[SmartHome] Successfully returned to scene: {}", scene.scene_id);
      kept->PENDING_LIGHT_RESTORE.reset();
      co_return;
    }
    if (!bridgeUnavailable(back.error())) {
      logger()->error("[SmartHome] Failed to return to scene {}: {}; not trying again", scene.scene_id, back.error());
      kept->PENDING_LIGHT_RESTORE.reset();
      co_return;
    }
    delay = std::min<std::chrono::milliseconds>(delay * 2, kRestoreRetryLongest);
    ++pending->failures;
    pending->error = back.error().text;
    pending->next_attempt = core::clock().now() + delay;
    logger()->warn("[SmartHome] Failed to return to scene {}: {}; trying again in {} s", scene.scene_id, back.error(),
                   std::chrono::duration_cast<std::chrono::seconds>(delay).count());
  }
}

// Keeps a restore the bridge did not answer, in place of any older one, and starts trying it
// again.
void keepRestore(RedemptionsState& state, std::string redemptionId, HueSceneOnGroup scene, std::string error) {
  const auto generation = ++state.lightRestoreGeneration;
  logger()->warn("[SmartHome] The bridge did not take the return to scene {}; trying again in {} s", scene.scene_id,
                 std::chrono::duration_cast<std::chrono::seconds>(kRestoreRetryFirst).count());
  state.PENDING_LIGHT_RESTORE = PendingLightRestore{
      std::move(redemptionId), std::move(scene), generation, 1, core::clock().now() + kRestoreRetryFirst,
      std::move(error)};
  core::spawn(retryRestore(core::keep(state), generation), "light-scene restore retry");
}

// How a redemption reaches the lights. A poller's goes to the bridge saved in "hue_config.json"
// and never fulfils; the direct command's goes through the Hue command on the shared state's
// bridge, reads chaos mode and fulfils where the reward asks for it.
struct Road {
  hue::SharedState* hue = nullptr;  // set for the direct command
  twitch::SharedState* session = nullptr;
  bool direct() const { return hue != nullptr; }
};

QCoro::Task<std::optional<SmartHomeConfig>> findConfig(RedemptionsState& state, const std::string& rewardId) {
  auto pendingConfigs = state.SMART_HOME_CONFIGS.lock();
  auto configs = co_await std::move(pendingConfigs);
  auto filling = fill_smart_home_configs(*configs);
  co_await std::move(filling);
  std::optional<SmartHomeConfig> found;
  if (const auto* config = find_reward_config(*configs, rewardId)) found = *config;
  co_return found;
}

// The configured scene as stored (even when empty) on its group; else the scene the viewer typed,
// on group "0" whatever group the reward names.
std::optional<HueSceneOnGroup> chosenScene(const SmartHomeConfig& config, const std::optional<std::string>& input) {
  if (config.hue_scene_id) return HueSceneOnGroup{*config.hue_scene_id, config.hue_group_id.value_or("")};
  if (auto typed = scene_from_input(input)) return HueSceneOnGroup{std::move(*typed), ""};
  return std::nullopt;
}

QCoro::Task<> interruptChanges(RedemptionsState& state) {
  auto pendingChanges = state.ACTIVE_SCENE_CHANGES.lock();
  auto changes = co_await std::move(pendingChanges);
  dropPendingRestore(state, "chaos mode");
  if (changes->empty()) co_return;
  logger()->info("[SmartHome] Chaos mode: Interrupting {} active scene change(s)", changes->size());
  changes->clear();
}

// A permanent change: the new resting scene, and no temporary change to return from any more.
// Their timers run on and find nothing.
QCoro::Task<> becomeMaster(RedemptionsState& state, HueSceneOnGroup scene) {
  logger()->info("[SmartHome] Permanent change - updating master scene to: {}", scene.scene_id);
  auto pendingMaster = state.MASTER_HUE_SCENE.lock();
  auto master = co_await std::move(pendingMaster);
  *master = std::move(scene);
  auto pendingChanges2 = state.ACTIVE_SCENE_CHANGES.lock();
  auto changes = co_await std::move(pendingChanges2);
  changes->clear();
  dropPendingRestore(state, "a permanent change");
}

// What a temporary change gives way to: the master as it was before the activation, else the
// reward's return scene on the change's group, which becomes the master unless one was set
// meanwhile. None without either.
QCoro::Task<std::optional<HueSceneOnGroup>> returnTarget(RedemptionsState& state, std::optional<HueSceneOnGroup> master,
                                                         const SmartHomeConfig& config, const std::string& group) {
  if (master) co_return master;
  if (!config.return_scene_id) co_return std::nullopt;
  HueSceneOnGroup target{*config.return_scene_id, group};
  auto pendingLocked = state.MASTER_HUE_SCENE.lock();
  auto locked = co_await std::move(pendingLocked);
  if (!*locked) {
    logger()->info("[SmartHome] No master scene set, using return_scene_id as master: {}", target.scene_id);
    *locked = target;
  }
  co_return target;
}

QCoro::Task<> push(RedemptionsState& state, ActiveSceneChange change, std::uint32_t seconds) {
  std::string id = change.redemption_id;
  {
    auto pendingChanges3 = state.ACTIVE_SCENE_CHANGES.lock();
    auto changes = co_await std::move(pendingChanges3);
    changes->push_back(std::move(change));
    logger()->info("[SmartHome] Added to stack. Total active changes: {}", changes->size());
  }
  smart_home_expiry_timer(state, std::move(id), seconds);
}

QCoro::Task<core::Result<>> activate(const Road& road, const HueSceneOnGroup& scene) {
  if (road.direct()) {
    auto recalling = hue::hue_activate_scene(scene.scene_id, scene.group_id, *road.hue);
    co_return co_await std::move(recalling);
  }
  auto recalling = activate_hue_scene_direct(scene.scene_id, scene.group_id);
  co_return co_await std::move(recalling);
}

// A reward that is fulfilled on success is refunded when the bridge did not make the change: the
// viewer saw nothing. A failed refund is logged only; the activation's error is what the caller
// hears.
QCoro::Task<> refundIfAsked(const Road& road, const SmartHomeConfig& config, const std::string& redemptionId,
                            const core::Error& why) {
  if (!road.direct() || !config.auto_fulfill || !bridge_failed_change(why)) co_return;
  auto marking = twitch::update_redemption_status(*road.session, config.reward_id, redemptionId, "CANCELED");
  if (auto marked = co_await std::move(marking); marked)
    logger()->info("[SmartHome] Canceled redemption {}: the bridge did not make the change", redemptionId);
  else logger()->error("[SmartHome] Failed to cancel redemption {}: {}", redemptionId, marked.error());
}

QCoro::Task<core::Result<>> fulfilIfAsked(const Road& road, const SmartHomeConfig& config,
                                          const std::string& redemptionId) {
  if (!road.direct() || !config.auto_fulfill) co_return core::Result<>{};
  auto marking = twitch::update_redemption_status(*road.session, config.reward_id, redemptionId, "FULFILLED");
  if (auto marked = co_await std::move(marking); !marked) co_return core::fail(std::move(marked.error()));
  co_return core::Result<>{};
}

QCoro::Task<core::Result<std::string>> apply(Road road, RedemptionsState& state, std::string redemptionId,
                                             std::string rewardId, std::string userName,
                                             std::optional<std::string> userInput) {
  auto finding = findConfig(state, rewardId);
  const auto config = co_await std::move(finding);
  if (!config) co_return core::fail(core::ErrorKind::NotFound, "No smart home config found for this reward");
  const auto chosen = chosenScene(*config, userInput);
  if (!chosen) co_return core::fail(core::ErrorKind::BadInput, "No Hue scene specified");
  const std::string scene = chosen->scene_id;

  if (road.direct()) {
    auto reading = core::offThread([] { return settings::get_smart_home_chaos_mode_setting(); });
    if (co_await std::move(reading)) {
      auto interrupting = interruptChanges(state);
      co_await std::move(interrupting);
    }
  }
  // Taken before the activation: a master that changes meanwhile does not change this return.
  auto asking = get_scene_to_return_to(state);
  auto master = co_await std::move(asking);
  const auto duration = config->duration_seconds;
  if (!duration) {
    auto adopting = becomeMaster(state, *chosen);
    co_await std::move(adopting);
  }

  auto activating = activate(road, *chosen);
  if (auto activated = co_await std::move(activating); !activated) {
    auto refunding = refundIfAsked(road, *config, redemptionId, activated.error());
    co_await std::move(refunding);
    co_return core::fail(std::move(activated.error()));
  }
  // The lights show this change now; it stacks on top and restores what it recorded.
  dropPendingRestore(state, "a later change is showing");
  // Reported only once the history and the return are in place.
  auto fulfilling = fulfilIfAsked(road, *config, redemptionId);
  const auto fulfilled = co_await std::move(fulfilling);

  const auto completedAt = unix_seconds(std::chrono::system_clock::now());
  auto recording =
      add_to_history(state, SceneChangeHistoryEntry{queue_entry_id(redemptionId, completedAt), redemptionId, userName,
                                                    scene, duration, completedAt, duration.has_value()});
  co_await std::move(recording);

  if (!road.direct())
    logger()->info("[SmartHome] Config duration_seconds: {}",
                   duration ? fmt::format("Some({})", *duration) : std::string("None"));
  if (duration) {
    if (!road.direct()) logger()->info("[SmartHome] Duration is set to {} seconds", *duration);
    auto targeting = returnTarget(state, std::move(master), *config, chosen->group_id);
    const auto target = co_await std::move(targeting);
    if (!target) {
      logger()->warn("[SmartHome] No previous scene and no return scene configured!");
      if (!fulfilled) co_return core::fail(fulfilled.error());
      co_return scene;
    }
    logger()->info("[SmartHome] Will return to scene: {} after {} seconds", target->scene_id, *duration);
    const auto now = core::clock().now();
    auto pushing = push(state,
                        ActiveSceneChange{redemptionId, scene, target->scene_id, target->group_id,
                                          now + std::chrono::seconds(*duration), userName, now},
                        *duration);
    co_await std::move(pushing);
  } else if (!road.direct()) {
    logger()->info("[SmartHome] No duration set, scene change is permanent");
  }

  if (!fulfilled) co_return core::fail(fulfilled.error());
  if (road.direct()) logger()->info("Processed smart home redemption: {} -> scene {}", redemptionId, scene);
  else logger()->info("[SmartHome] Auto-processed redemption: {} -> scene {}", redemptionId, scene);
  co_return scene;
}

QCoro::Task<> expireLater(core::Kept<RedemptionsState> kept, std::string redemptionId, std::uint32_t seconds) {
  logger()->info("[SmartHome] Timer started for {}, waiting {} seconds...", redemptionId, seconds);
  auto waiting = core::clock().sleep(std::chrono::seconds(seconds), kept.view());
  co_await std::move(waiting);
  if (!kept) co_return;
  auto handling = handle_scene_expiration(*kept, std::move(redemptionId));
  co_await std::move(handling);
}

std::uint32_t secondsLeft(core::Clock::time_point until, core::Clock::time_point now) {
  if (until <= now) return 0;
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(until - now).count());
}

}  // namespace

bool bridge_failed_change(const core::Error& error) {
  switch (error.kind) {
    case core::ErrorKind::Transport:
    case core::ErrorKind::TimedOut:
    case core::ErrorKind::Refused:
      return true;
    case core::ErrorKind::NotFound:
      // An error item for a resource the bridge lacks comes with its answer's status; a reward
      // without a configuration has none.
      return error.status != 0;
    default:
      return false;
  }
}

QCoro::Task<bool> light_refund_due(RedemptionsState& state, std::string reward_id, core::Error why) {
  if (!bridge_failed_change(why)) co_return false;
  auto finding = findConfig(state, reward_id);
  const auto config = co_await std::move(finding);
  co_return config && config->auto_fulfill;
}

QCoro::Task<std::optional<HueSceneOnGroup>> get_scene_to_return_to(RedemptionsState& state) {
  auto pendingMaster2 = state.MASTER_HUE_SCENE.lock();
  auto master = co_await std::move(pendingMaster2);
  // A named copy: QCoro's Task moves from any other lvalue given to co_return.
  std::optional<HueSceneOnGroup> copy = *master;
  co_return copy;
}

QCoro::Task<core::Result<>> activate_hue_scene_direct(std::string scene_id, std::string group_id) {
  auto reading = hue::loadCredentialsOffThread();
  const auto saved = co_await std::move(reading);
  if (!saved) co_return core::fail(core::ErrorKind::NotConnected, "No Hue credentials saved");
  const std::string group = group_id.empty() ? "0" : group_id;
  // The address carries the bridge user name: only the scene and the group are logged.
  logger()->info("[SmartHome] Activating scene {} on group {}", scene_id, group);
  auto sending = hue::send(hue::Bridge{saved->bridge_ip, saved->username}, "PUT", {"groups", group, "action"},
                           core::json::dump(core::json::Json{{"scene", scene_id}}), hue::kSceneRecallTimeout);
  auto reply = co_await std::move(sending);
  if (!reply) co_return core::fail(hue::framed(std::move(reply.error()), kActivationFailed));
  logger()->info("[SmartHome] Hue API response: {} - {}", reply->statusText(),
                 hue::withoutSecret(reply->body, saved->username));
  if (auto refused = hue::refusal(*reply, saved->username))
    co_return core::fail(hue::framed(std::move(*refused), kActivationFailed));
  co_return core::Result<>{};
}

void smart_home_expiry_timer(RedemptionsState& state, std::string redemption_id, std::uint32_t seconds) {
  core::spawn(expireLater(core::keep(state), std::move(redemption_id), seconds), "light-scene expiry");
}

QCoro::Task<> handle_scene_expiration(RedemptionsState& state, std::string redemption_id) {
  logger()->info("[SmartHome] Handling expiration for redemption: {}", redemption_id);
  // The expiry timer calls this after its sleep: the record may go while the bridge answers.
  const auto alive = state.lifetime.view();
  std::optional<HueSceneOnGroup> restore;
  {
    auto pendingChanges4 = state.ACTIVE_SCENE_CHANGES.lock();
    auto changes = co_await std::move(pendingChanges4);
    if (!alive) {
      changes.abandon();
      co_return;
    }
    auto found = std::find_if(changes->begin(), changes->end(),
                              [&](const ActiveSceneChange& c) { return c.redemption_id == redemption_id; });
    if (found == changes->end()) {
      logger()->warn("[SmartHome] Could not find expired change with id: {}", redemption_id);
      co_return;
    }
    const bool newest = std::next(found) == changes->end();
    const ActiveSceneChange removed = std::move(*found);
    changes->erase(found);
    logger()->info("[SmartHome] Removed expired change: {}", describe(removed));
    if (newest) restore = HueSceneOnGroup{removed.previous_scene_id, removed.previous_group_id};
    else logger()->info("[SmartHome] Newer changes still active, not changing scene");
  }
  if (!restore) co_return;
  // This restore is what the lights should show now: an older one still waiting gives way.
  dropPendingRestore(state, "a newer return replaces it");
  logger()->info("[SmartHome] Returning to scene: {} (group: {})", restore->scene_id, restore->group_id);
  auto recalling = activate_hue_scene_direct(restore->scene_id, restore->group_id);
  auto back = co_await std::move(recalling);
  if (back) {
    logger()->info("[SmartHome] Successfully returned to scene: {}", restore->scene_id);
    co_return;
  }
  logger()->error("[SmartHome] Failed to return to scene {}: {}", restore->scene_id, back.error());
  if (alive && bridgeUnavailable(back.error()))
    keepRestore(state, std::move(redemption_id), *restore, back.error().text);
}

QCoro::Task<core::Result<std::string>> process_smart_home_internal(RedemptionsState& state, std::string redemption_id,
                                                                   std::string reward_id, std::string user_name,
                                                                   std::optional<std::string> user_input) {
  auto applying =
      apply(Road{}, state, std::move(redemption_id), std::move(reward_id), std::move(user_name), std::move(user_input));
  co_return co_await std::move(applying);
}

QCoro::Task<core::Result<std::string>> process_smart_home_redemption(std::string redemptionId, std::string rewardId,
                                                                     std::string userName,
                                                                     std::optional<std::string> userInput,
                                                                     RedemptionsState& state, hue::SharedState& hue,
                                                                     twitch::SharedState& session) {
  auto applying = apply(Road{&hue, &session}, state, std::move(redemptionId), std::move(rewardId), std::move(userName),
                        std::move(userInput));
  co_return co_await std::move(applying);
}

QCoro::Task<SmartHomeQueueStatus> get_smart_home_queue_status(RedemptionsState& state) {
  const auto now = core::clock().now();
  SmartHomeQueueStatus status;
  {
    auto pendingMaster3 = state.MASTER_HUE_SCENE.lock();
    auto master = co_await std::move(pendingMaster3);
    if (*master) status.master_scene = (*master)->scene_id;
  }
  {
    auto pendingChanges5 = state.ACTIVE_SCENE_CHANGES.lock();
    auto changes = co_await std::move(pendingChanges5);
    status.current_scene = changes->empty() ? status.master_scene : changes->back().activated_scene_id;
    for (const auto& change : *changes)
      status.active_changes.push_back({change.redemption_id, change.activated_scene_id, change.previous_scene_id,
                                       secondsLeft(change.expires_at, now), change.user_name});
  }
  if (const auto& pending = state.PENDING_LIGHT_RESTORE)
    status.pending_restore = PendingRestoreInfo{pending->redemption_id, pending->scene.scene_id, pending->failures,
                                                secondsLeft(pending->next_attempt, now), pending->error};
  auto reading = smart_home_history(state);
  status.history = co_await std::move(reading);
  co_return status;
}

QCoro::Task<> set_master_hue_scene(std::string sceneId, std::string groupId, RedemptionsState& state) {
  auto pendingMaster4 = state.MASTER_HUE_SCENE.lock();
  auto master = co_await std::move(pendingMaster4);
  logger()->info("[SmartHome] Master scene set to: {}", sceneId);
  *master = HueSceneOnGroup{std::move(sceneId), std::move(groupId)};
}

QCoro::Task<> clear_smart_home_queue(RedemptionsState& state) {
  auto pendingChanges6 = state.ACTIVE_SCENE_CHANGES.lock();
  auto changes = co_await std::move(pendingChanges6);
  const auto count = changes->size();
  changes->clear();
  dropPendingRestore(state, "the queue was cleared");
  logger()->info("[SmartHome] Cleared {} active scene changes", count);
}

}  // namespace redemptions
