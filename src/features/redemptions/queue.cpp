/*
 * Carries out the streamer's commands on scene switches and gathers their state for display.
 * Switches sit in the pending list, the play queue and the active slot of RedemptionsState, each
 * behind its own awaited lock. Approving or rejecting takes an entry out of the pending list first
 * and then works on that local copy, so no two of these locks are held together. Skipping keeps
 * the active slot locked until the history is written. Approving and skipping finish by starting
 * the processor, which does the actual playing.
 */
#include "features/redemptions/queue.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "features/obs/scenes.h"
#include "features/redemptions/history.h"
#include "features/redemptions/processor.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

// Takes the first entry with this id out of the list, keeping the others in order.
std::optional<QueuedSceneSwitch> takeById(std::vector<QueuedSceneSwitch>& list, const std::string& id) {
  // The entry is moved out before the erase, because the erase shifts later entries down over its
  // slot. From a, b, c, taking b returns b and leaves a, c.
  auto it = std::find_if(list.begin(), list.end(), [&](const QueuedSceneSwitch& e) { return e.id == id; });
  if (it == list.end()) return std::nullopt;
  QueuedSceneSwitch taken = std::move(*it);
  list.erase(it);
  return taken;
}

std::unexpected<core::Error> notPending() {
  return core::fail(core::ErrorKind::NotFound, "Redemption not found in pending queue");
}

}  // namespace

QCoro::Task<SceneSwitchQueueStatus> get_scene_switch_queue_status(RedemptionsState& state) {
  SceneSwitchQueueStatus status;
  {
    auto pendingMaster = state.MASTER_OBS_SCENE.lock();
    auto master = co_await std::move(pendingMaster);
    status.master_scene = *master;
  }
  // No lock is held while OBS is asked.
  auto asking = obs::get_current_scene_direct(*state.obs);
  if (auto current = co_await std::move(asking)) status.current_scene = std::move(*current);
  {
    // The lock lasts only for this block, so the slot is free again before the queue is asked for.
    auto pendingActive = state.ACTIVE_SCENE_SWITCH.lock();
    auto active = co_await std::move(pendingActive);
    status.active_switch = *active;
  }
  {
    auto pendingQueue = state.SCENE_SWITCH_QUEUE.lock();
    auto queue = co_await std::move(pendingQueue);
    status.queue = *queue;
  }
  {
    auto pendingPending = state.PENDING_APPROVAL_QUEUE.lock();
    auto pending = co_await std::move(pendingPending);
    status.pending_approval = *pending;
  }
  auto reading = scene_switch_history(state);
  status.history = co_await std::move(reading);
  co_return status;
}

QCoro::Task<> set_master_obs_scene(std::string scene_name, RedemptionsState& state) {
  auto pendingMaster2 = state.MASTER_OBS_SCENE.lock();
  auto master = co_await std::move(pendingMaster2);
  // Logged before the assignment, which moves the name away.
  logger()->info("[SceneSwitch] Master OBS scene set to: {}", scene_name);
  *master = std::move(scene_name);
}

QCoro::Task<core::Result<>> approve_scene_switch(std::string queueId, RedemptionsState& state) {
  std::optional<QueuedSceneSwitch> entry;
  {
    auto pendingPending2 = state.PENDING_APPROVAL_QUEUE.lock();
    auto pending = co_await std::move(pendingPending2);
    // Taking the entry out under the lock lets one caller have it: a second approve or reject of
    // the same id finds nothing and fails with NotFound.
    entry = takeById(*pending, queueId);
  }
  if (!entry) co_return notPending();
  entry->status = SwitchStatus::Queued;
  {
    auto pendingQueue2 = state.SCENE_SWITCH_QUEUE.lock();
    auto queue = co_await std::move(pendingQueue2);
    // The log line reads the entry, so it must come before the push, which moves it into the
    // queue.
    logger()->info("[SceneSwitch] Approved redemption {} from {}", entry->id, entry->user_name);
    queue->push_back(std::move(*entry));
  }
  // Started after the push and with the queue's lock released: a processor that finds the queue
  // empty ends, so the entry has to be there first.
  start_queue_processor(state);
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> reject_scene_switch(std::string queueId, RedemptionsState& state) {
  std::optional<QueuedSceneSwitch> entry;
  {
    auto pendingPending3 = state.PENDING_APPROVAL_QUEUE.lock();
    auto pending = co_await std::move(pendingPending3);
    entry = takeById(*pending, queueId);
    if (!entry) co_return notPending();
    logger()->info("[SceneSwitch] Rejected redemption {} from {}", entry->id, entry->user_name);
  }
  // Nothing was shown, so the viewer gets the points back.
  const SwitchTerms terms = take_switch_terms(state, entry->id);
  // The entry and its terms are passed by reference, so both must outlive the await; as locals of
  // this coroutine they do. A failed refund does not put the switch back in the pending list.
  auto refunding = settle_switch(*entry, terms, "CANCELED");
  if (auto refunded = co_await std::move(refunding); !refunded)
    co_return core::fail(refunded.error().kind,
                         fmt::format("Rejected, but Twitch did not refund the redemption: {}", refunded.error().text));
  co_return core::Result<>{};
}

QCoro::Task<> skip_scene_switch(RedemptionsState& state) {
  {
    // Held while the history is written, the order the queue processor takes the two in.
    auto pendingActive2 = state.ACTIVE_SCENE_SWITCH.lock();
    auto active = co_await std::move(pendingActive2);
    // The exchange empties the slot and hands over the switch in one step under the lock. An empty
    // slot writes no history entry, but the steps below still run.
    if (std::optional<QueuedSceneSwitch> skipped = std::exchange(*active, std::nullopt)) {
      logger()->info("[SceneSwitch] Skipping active switch: {} from {}", skipped->target_scene, skipped->user_name);
      skipped->status = SwitchStatus::Skipped;
      auto adding = add_to_scene_switch_history(state, std::move(*skipped));
      co_await std::move(adding);
    }
  }
  std::optional<std::string> master;
  {
    auto pendingLocked = state.MASTER_OBS_SCENE.lock();
    auto locked = co_await std::move(pendingLocked);
    // Copied out so that the lock is released before OBS is asked.
    master = *locked;
  }
  // Tests whether a master scene was set, not whether its name has text: an empty name is still
  // sent to OBS.
  if (master) {
    auto switching = obs::switch_scene_direct(*state.obs, *master);
    co_await std::move(switching);
  }
  // The next switch plays now, not once the skipped one's time would have run out.
  wake_queue_processor(state);
  // With a processor alive, the wake ends its wait and this call does nothing; with none alive,
  // this call starts one.
  start_queue_processor(state);
}

QCoro::Task<> clear_scene_switch_queue(RedemptionsState& state) {
  auto pendingQueue3 = state.SCENE_SWITCH_QUEUE.lock();
  auto queue = co_await std::move(pendingQueue3);
  const auto cleared = queue->size();
  // Terms are kept apart from the entries, under the entry's id, so they are erased while the ids
  // can still be read.
  for (const auto& dropped : *queue) state.SCENE_SWITCH_TERMS.erase(dropped.id);
  queue->clear();
  logger()->info("[SceneSwitch] Cleared {} items from queue", cleared);
}

}  // namespace redemptions
