/*
 * Gathers the page's snapshot of the queue, holding each lock just long enough for one copy, and
 * stores the master scene that the queue processor reads.
 */
#include "commands/redemptions/queue.h"

#include <optional>
#include <utility>

#include "commands/obs/scenes.h"
#include "commands/redemptions/history.h"
#include "core/logging.h"

namespace twitch {

QCoro::Task<SceneSwitchQueueStatus> get_scene_switch_queue_status(RedemptionsState& state) {
  SceneSwitchQueueStatus status;
  {
    auto master = co_await state.MASTER_OBS_SCENE.lock();
    status.master_scene = *master;
  }
  // No lock is held while OBS is asked.
  auto asking = obs::get_current_scene_direct();
  if (auto current = co_await std::move(asking)) status.current_scene = std::move(*current);
  {
    auto active = co_await state.ACTIVE_SCENE_SWITCH.lock();
    status.active_switch = *active;
  }
  {
    auto queue = co_await state.SCENE_SWITCH_QUEUE.lock();
    status.queue = *queue;
  }
  {
    auto pending = co_await state.PENDING_APPROVAL_QUEUE.lock();
    status.pending_approval = *pending;
  }
  // The history comes through its own function, with none of the locks above still held.
  auto reading = scene_switch_history(state);
  status.history = co_await std::move(reading);
  co_return status;
}

QCoro::Task<> set_master_obs_scene(std::string scene_name, RedemptionsState& state) {
  // A new master counts for switches that look up their return scene after this; one already
  // waiting goes back to the scene it found at its start.
  auto master = co_await state.MASTER_OBS_SCENE.lock();
  core::log("redemptions")->info("[SceneSwitch] Master OBS scene set to: {}", scene_name);
  *master = std::move(scene_name);
}

}  // namespace twitch
