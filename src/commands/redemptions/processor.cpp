/*
 * Plays scene switches in OBS one at a time and goes back to the former scene after each one's
 * duration. A redemption is matched to its reward's config, given a target scene and put either in
 * the queue or among the pending approvals. One spawned processor takes entries from the front of
 * the queue, shows each, waits, returns and records it in the history, and stops when the queue is
 * empty. The steps meet in RedemptionsState, whose members have separate locks; none is held while
 * OBS is asked or a wait runs. A switch is called off by emptying the active slot, which the
 * processor looks at after its wait.
 */
#include "commands/redemptions/processor.h"

#include <QString>

#include <chrono>
#include <utility>

#include "commands/obs/connection.h"
#include "commands/obs/scenes.h"
#include "commands/redemptions/configs.h"
#include "commands/redemptions/history.h"
#include "commands/redemptions/log_values.h"
#include "commands/settings.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace twitch {
namespace {

auto logger() { return core::log("redemptions"); }

// How often a processor that finds a switch still on screen looks again.
constexpr std::chrono::milliseconds kActivePause{500};

// `play` needs this one refusal told apart from other failures, because it alone shows that the
// scene cannot have come on screen.
bool sceneDoesNotExist(const core::Error& error) {
  return error.kind == core::ErrorKind::Refused && error.status == obs::kResourceNotFound;
}

// The scene to go back to after the switch: the master, or else OBS's program scene, which then
// becomes the master. None when OBS does not say or already shows the target.
QCoro::Task<std::optional<std::string>> returnSceneFor(RedemptionsState& state, const std::string& target) {
  std::optional<std::string> master;
  {
    // The lock ends with this block, before OBS is asked, so a slow answer does not keep others
    // from the master scene.
    auto locked = co_await state.MASTER_OBS_SCENE.lock();
    logger()->error("[QueueProcessor] Current master scene: {}", optionalText(*locked));
    master = *locked;
  }
  if (master) {
    logger()->error("[QueueProcessor] Using existing master scene: {}", *master);
    co_return master;
  }
  logger()->error("[QueueProcessor] No master scene set, getting current scene...");
  auto asking = obs::get_current_scene_direct();
  auto answer = co_await std::move(asking);
  std::optional<std::string> current;
  if (answer) current = std::move(*answer);
  logger()->error("[QueueProcessor] Current OBS scene: {}", optionalText(current));
  if (!current) co_return std::nullopt;
  // With OBS already on the target, going back to it would undo nothing, and as the master it
  // would be the wrong scene for later switches too.
  if (*current == target) {
    logger()->error("[QueueProcessor] WARNING: Current scene IS the target scene!");
    logger()->error("[QueueProcessor] Cannot auto-detect master. Please set master scene in dashboard.");
    co_return std::nullopt;
  }
  {
    auto locked = co_await state.MASTER_OBS_SCENE.lock();
    // Looked at again because the lock was free while OBS answered: a master set meanwhile is
    // kept. This switch still returns to the scene OBS reported.
    if (!*locked) {
      logger()->error("[QueueProcessor] Setting master scene to: {}", *current);
      *locked = *current;
    }
  }
  co_return current;
}

// After the wait: back to the return scene, unless a skip or chaos mode took the switch off the
// screen meanwhile.
QCoro::Task<> returnAfterWait(RedemptionsState& state, const QueuedSceneSwitch& entry,
                              const std::optional<std::string>& returnScene) {
  bool stillActive = false;
  {
    auto active = co_await state.ACTIVE_SCENE_SWITCH.lock();
    // The id is compared because a filled slot alone does not tell this switch from another one.
    stillActive = active->has_value() && (*active)->id == entry.id;
  }
  logger()->error("[QueueProcessor] After wait - still_active: {}, return_scene: {}", stillActive,
                  optionalText(returnScene));
  if (!stillActive) {
    logger()->error("[QueueProcessor] Switch was skipped/overridden, not returning to master");
    co_return;
  }
  // Without a return scene the target stays on screen; the caller still records the switch as
  // completed.
  if (!returnScene) {
    logger()->error("[QueueProcessor] No return scene available!");
    co_return;
  }
  logger()->error("[QueueProcessor] Returning to master scene: {}", *returnScene);
  auto switching = obs::switch_scene_direct(*returnScene);
  if (auto back = co_await std::move(switching); back)
    logger()->error("[QueueProcessor] Successfully returned to master: {}", *returnScene);
  else
    logger()->error("[QueueProcessor] Failed to return to {}: {}", *returnScene, back.error());
}

// Moves the switch from the active slot to the history as completed; nothing when a skip or chaos
// mode already took it out. The active slot stays locked while the history is written.
QCoro::Task<> recordCompleted(RedemptionsState& state) {
  auto active = co_await state.ACTIVE_SCENE_SWITCH.lock();
  // Taking the entry out also frees the slot, which `processQueue` needs empty before it plays the
  // next switch.
  std::optional<QueuedSceneSwitch> finished = std::exchange(*active, std::nullopt);
  if (!finished) co_return;
  finished->status = SwitchStatus::Completed;
  // Copied first, because the entry is moved into the history before the log line needs its id.
  const std::string id = finished->id;
  auto adding = add_to_scene_switch_history(state, std::move(*finished));
  const auto total = co_await std::move(adding);
  logger()->info("[QueueProcessor] Added to history: {} (total: {})", id, total);
}

// Takes one entry from the active slot through to the history. The coroutine keeps its own copy of
// the entry, so target, duration and id stay at hand after a skip has emptied the slot.
QCoro::Task<> play(RedemptionsState& state, QueuedSceneSwitch entry) {
  logger()->error("[QueueProcessor] Processing: {} -> {} (duration: {}s)", entry.id, entry.target_scene,
                  optionalSeconds(entry.duration_seconds));
  entry.status = SwitchStatus::Active;
  {
    auto active = co_await state.ACTIVE_SCENE_SWITCH.lock();
    *active = entry;
  }
  // Must come before the switch: afterwards OBS would report the target as its current scene, and
  // there would be nothing to return to.
  auto finding = returnSceneFor(state, entry.target_scene);
  const auto returnScene = co_await std::move(finding);

  logger()->error("[QueueProcessor] Switching to target scene: {}", entry.target_scene);
  auto switching = obs::switch_scene_direct(entry.target_scene);
  auto switched = co_await std::move(switching);
  if (switched) {
    logger()->error("[QueueProcessor] Successfully switched to: {}", entry.target_scene);
  } else {
    logger()->error("[QueueProcessor] Failed to switch to {}: {}", entry.target_scene, switched.error());
  }

  if (!switched && sceneDoesNotExist(switched.error())) {
    // Nothing was shown, so there is nothing to wait for or undo.
    logger()->error("[QueueProcessor] Scene {} does not exist, not waiting or returning", entry.target_scene);
  } else if (!entry.duration_seconds) {
    // None differs from zero here: without a duration the scene stays until something else changes
    // it, while 0 takes the branch below and returns after an empty wait.
    logger()->error("[QueueProcessor] No duration set for this switch, not returning to master");
  } else {
    // Any other failure may still have left the scene on screen: wait and return as usual.
    logger()->error("[QueueProcessor] Waiting {} seconds before returning to master...", *entry.duration_seconds);
    // The slot stays unlocked during the wait, so that a skip can empty it. With a duration of 30
    // the return comes after 30 seconds, if the slot still holds this entry then.
    auto waiting = core::clock().sleep(std::chrono::seconds(*entry.duration_seconds));
    co_await std::move(waiting);
    auto returning = returnAfterWait(state, entry, returnScene);
    co_await std::move(returning);
  }

  // Runs on each path above, a failed switch included: if the slot stayed filled, `processQueue`
  // would find it busy at every look and never reach the next entry.
  auto recording = recordCompleted(state);
  co_await std::move(recording);
  logger()->error("[QueueProcessor] Completed processing: {}", entry.id);
}

// The single consumer of the queue. Each round checks that the slot is free, takes the front entry
// and plays it to its end, so switches are shown in the order they were queued.
QCoro::Task<> processQueue(RedemptionsState& state) {
  logger()->error("[QueueProcessor] Spawned task started");
  for (;;) {
    bool busy = false;
    {
      auto active = co_await state.ACTIVE_SCENE_SWITCH.lock();
      busy = active->has_value();
    }
    // `play` overwrites the slot without looking, so a switch still in it has to be waited for
    // here.
    if (busy) {
      auto pause = core::clock().sleep(kActivePause);
      co_await std::move(pause);
      continue;
    }
    std::optional<QueuedSceneSwitch> next;
    {
      auto queue = co_await state.SCENE_SWITCH_QUEUE.lock();
      logger()->error("[QueueProcessor] Queue has {} items", queue->size());
      if (queue->empty()) {
        // Lowered while the queue is still locked: a switch appended after this finds the flag down
        // and starts a new processor, one appended before it was taken by this one.
        state.QUEUE_PROCESSOR_RUNNING = false;
      } else {
        // Moved out and erased under one hold of the lock, so nobody sees the emptied entry. It is
        // played after the lock is released, and new switches can be queued meanwhile.
        next = std::move(queue->front());
        queue->erase(queue->begin());
      }
    }
    // The running flag is already down here and another processor may have started, so this one
    // leaves without touching the state again.
    if (!next) {
      logger()->error("[QueueProcessor] Queue empty, processor stopped");
      co_return;
    }
    auto playing = play(state, std::move(*next));
    co_await std::move(playing);
  }
}

}  // namespace

std::optional<std::string> scene_from_input(const std::optional<std::string>& user_input) {
  // Only a missing input gives none. "  Bar " becomes "Bar", and spaces alone become an empty
  // text, which still counts as a given scene.
  if (!user_input) return std::nullopt;
  // Qt's white space is Unicode's: the separators and the control characters that space text.
  return QString::fromStdString(*user_input).trimmed().toStdString();
}

std::optional<std::string> target_scene_for(const SceneSwitchConfig& config,
                                            const std::optional<std::string>& user_input) {
  // The configured scene wins; the viewer's text is used just for rewards that name no scene.
  if (config.target_scene) return config.target_scene;
  return scene_from_input(user_input);
}

// Success means that the switch was handed over, not that it was shown: the returned target may
// still be waiting in the queue or for approval.
QCoro::Task<core::Result<std::string>> process_scene_switch_internal(RedemptionsState& state,
                                                                     std::string redemption_id,
                                                                     std::string reward_id, std::string user_name,
                                                                     std::optional<std::string> user_input) {
  logger()->error("[ProcessInternal] Processing scene switch for {} (reward: {})", user_name, reward_id);
  std::optional<SceneSwitchConfig> config;
  {
    auto configs = co_await state.SCENE_SWITCH_CONFIGS.lock();
    logger()->error("[ProcessInternal] Found {} scene switch configs", configs->size());
    // The config is copied, since the found pointer refers into the locked list and the lock ends
    // with this block.
    if (const auto* found = find_reward_config(*configs, reward_id)) config = *found;
  }
  if (!config) {
    logger()->error("[ProcessInternal] No config found for reward_id: {}", reward_id);
    co_return core::fail(core::ErrorKind::NotFound, "No scene switch config found for this reward");
  }
  logger()->error("[ProcessInternal] Found config: {} -> {} (duration: {}s, auto_fulfill: {})", config->reward_title,
                  optionalText(config->target_scene), optionalSeconds(config->duration_seconds),
                  config->auto_fulfill);
  auto target = target_scene_for(*config, user_input);
  if (!target) co_return core::fail(core::ErrorKind::BadInput, "No target scene specified");

  logger()->error("[ProcessInternal] Calling enqueue_scene_switch for {} -> {}", user_name, *target);
  // The reward's `auto_fulfill` also serves as `auto_play`: a reward that is not fulfilled
  // automatically sends its switches to approval. The id and the target are passed as copies
  // because the lines below still use them.
  auto enqueueing = enqueue_scene_switch(state, redemption_id, std::move(reward_id), config->reward_title,
                                         std::move(user_name), *target, config->duration_seconds,
                                         config->auto_fulfill);
  co_await std::move(enqueueing);
  logger()->error("[ProcessInternal] Enqueued: {} -> {}", redemption_id, *target);
  co_return *target;
}

QCoro::Task<> enqueue_scene_switch(RedemptionsState& state, std::string redemption_id, std::string reward_id,
                                   std::string reward_title, std::string user_name, std::string target_scene,
                                   std::optional<std::uint32_t> duration_seconds, bool auto_play) {
  logger()->error("[Enqueue] Adding scene switch: {} -> {} (duration: {}s, auto_play: {})", user_name, target_scene,
                  optionalSeconds(duration_seconds), auto_play);
  auto reading = core::offThread([] { return settings::get_scene_switch_chaos_mode_setting(); });
  const bool chaos = co_await std::move(reading);
  // Chaos mode lets the newest switch push out the rest, but only one that plays by itself; one
  // that needs approval disturbs nothing. With A active and B and C queued, a new D takes A out of
  // the slot, drops B and C and is then queued alone.
  if (chaos && auto_play) {
    {
      auto active = co_await state.ACTIVE_SCENE_SWITCH.lock();
      if (*active) {
        logger()->info("[SceneSwitch] Chaos mode: Interrupting active scene switch");
        // The emptied slot is the signal to the processor: after its wait it neither returns to
        // the master scene nor records the interrupted switch as completed.
        active->reset();
      }
    }
    // This lock ends with the enclosing block and has to, because the append further down takes
    // the same one again.
    auto queue = co_await state.SCENE_SWITCH_QUEUE.lock();
    if (!queue->empty()) {
      logger()->info("[SceneSwitch] Chaos mode: Clearing {} queued scene switch(es)", queue->size());
      queue->clear();
    }
  }

  const std::uint64_t queued_at = unix_seconds(std::chrono::system_clock::now());
  // Elements in braces are evaluated from left to right, so the entry id is built from
  // `redemption_id` before the next element moves it away. Putting another element that moves it
  // in front would break the id.
  QueuedSceneSwitch entry{queue_entry_id(redemption_id, queued_at),
                          std::move(redemption_id),
                          std::move(reward_id),
                          std::move(reward_title),
                          std::move(user_name),
                          std::move(target_scene),
                          duration_seconds,
                          queued_at,
                          auto_play ? SwitchStatus::Queued : SwitchStatus::Pending};
  // An entry for approval ends here: it does not enter the queue, and no processor is started for
  // it.
  if (!auto_play) {
    auto pending = co_await state.PENDING_APPROVAL_QUEUE.lock();
    logger()->error("[Enqueue] Added to pending approval: {} -> {} from {}", entry.id, entry.target_scene,
                    entry.user_name);
    pending->push_back(std::move(entry));
    co_return;
  }
  {
    auto queue = co_await state.SCENE_SWITCH_QUEUE.lock();
    // A copy goes into the queue, as the log line still reads the entry.
    queue->push_back(entry);
    logger()->error("[Enqueue] Added to queue: {} -> {} from {} (queue size: {})", entry.id, entry.target_scene,
                    entry.user_name, queue->size());
  }
  logger()->error("[Enqueue] Starting queue processor...");
  // Comes after the append, because a processor started earlier could find the queue empty and
  // stop.
  start_queue_processor(state);
}

void start_queue_processor(RedemptionsState& state) {
  // No co_await stands between this test and raising the flag, so on one thread no other coroutine
  // can slip in and start a second processor.
  if (state.QUEUE_PROCESSOR_RUNNING) return;
  state.QUEUE_PROCESSOR_RUNNING = true;
  logger()->error("[QueueProcessor] Starting queue processor...");
  // The flag is raised before this call, since the processor lowers it itself when it stops. The
  // processor keeps a reference to `state`, which must outlive it.
  core::spawn(processQueue(state), "scene-switch queue processor");
}

}  // namespace twitch
