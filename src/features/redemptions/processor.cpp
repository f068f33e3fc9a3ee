#include "features/redemptions/processor.h"

#include <QString>

#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "features/obs/timed_switch.h"
#include "features/obs/scenes.h"
#include "features/redemptions/configs.h"
#include "features/redemptions/history.h"
#include "features/redemptions/listing.h"
#include "features/redemptions/log_values.h"
#include "features/settings/saved_settings.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/deadline.h"
#include "core/lifetime.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

// How often a processor that finds a switch still on screen looks again.
constexpr std::chrono::milliseconds kActivePause{500};

// The queue's words for each step of a switch and its return.
class QueueLines : public obs::SwitchLines {
 public:
  void switching(const std::string& scene) const override {
    logger()->error("[QueueProcessor] Switching to target scene: {}", scene);
  }
  void switched(const std::string& scene, const core::Result<>& outcome) const override {
    if (outcome) logger()->error("[QueueProcessor] Successfully switched to: {}", scene);
    else logger()->error("[QueueProcessor] Failed to switch to {}: {}", scene, outcome.error());
  }
  void stays() const override {
    logger()->error("[QueueProcessor] No duration set for this switch, not returning to master");
  }
  void waiting(std::uint32_t seconds) const override {
    logger()->error("[QueueProcessor] Waiting {} seconds before returning to master...", seconds);
  }
  void no_return_scene() const override { logger()->error("[QueueProcessor] No return scene available!"); }
  void returning(const std::string& scene) const override {
    logger()->error("[QueueProcessor] Returning to master scene: {}", scene);
  }
  void returned(const std::string& scene, const core::Result<>& back) const override {
    if (back) logger()->error("[QueueProcessor] Successfully returned to master: {}", scene);
    else logger()->error("[QueueProcessor] Failed to return to {}: {}", scene, back.error());
  }
  void kept_gives_way(const obs::KeptReturn& kept, const std::string& scene) const override {
    logger()->info("[QueueProcessor] The kept return to {} gives way to {}", kept.back_to, scene);
  }
  void return_kept(const obs::KeptReturn& kept) const override {
    logger()->error("[QueueProcessor] The return to {} is kept until OBS is connected again", kept.back_to);
  }
  void back_without_scene(const obs::KeptReturn& kept, const core::Error& error) const override {
    logger()->warn("[QueueProcessor] OBS is back but did not say what it shows ({}); the return to {} waits", error,
                   kept.back_to);
  }
  void kept_dropped(const obs::KeptReturn& kept, const std::string& on_air) const override {
    logger()->info("[QueueProcessor] OBS shows {} now, not {}: the kept return to {} is dropped", on_air, kept.shown,
                   kept.back_to);
  }
  void returning_once_back(const obs::KeptReturn& kept) const override {
    logger()->error("[QueueProcessor] OBS is back: returning to master scene: {}", kept.back_to);
  }
};

// The record as the queue's detached work holds it: looked at again after every co_await, and a
// lock still held when it has gone is abandoned with it.
using KeptState = core::Kept<RedemptionsState>;

// Sets the master scene to `scene` unless one is set meanwhile; `line` is logged when it does.
QCoro::Task<> adoptMasterIfUnset(KeptState kept, std::string scene, const char* line) {
  auto pendingMaster = kept->MASTER_OBS_SCENE.lock();
  auto master = co_await std::move(pendingMaster);
  if (!kept) {
    master.abandon();
    co_return;
  }
  if (*master) co_return;
  logger()->info(fmt::runtime(line), scene);
  *master = scene;
}

// The scene to go back to after the switch: the streamer's return scene when given, else the
// master, else OBS's program scene, which then becomes the master. None when OBS does not say or
// already shows the target, and when the record went meanwhile.
QCoro::Task<std::optional<std::string>> returnSceneFor(KeptState kept, std::string target,
                                                       std::optional<std::string> preferred) {
  if (preferred) {
    auto adopting =
        adoptMasterIfUnset(kept, *preferred, "[SceneSwitch] No master scene set, using return_scene as master: {}");
    co_await std::move(adopting);
    co_return preferred;
  }
  std::optional<std::string> master;
  {
    auto pendingLocked = kept->MASTER_OBS_SCENE.lock();
    auto locked = co_await std::move(pendingLocked);
    if (!kept) {
      locked.abandon();
      co_return std::nullopt;
    }
    logger()->error("[QueueProcessor] Current master scene: {}", optionalText(*locked));
    master = *locked;
  }
  if (master) {
    logger()->error("[QueueProcessor] Using existing master scene: {}", *master);
    co_return master;
  }
  logger()->error("[QueueProcessor] No master scene set, getting current scene...");
  // Held for the request: the record, and the session with it, may go while OBS answers.
  const auto session = kept->obs;
  auto asking = obs::get_current_scene_direct(*session);
  auto answer = co_await std::move(asking);
  if (!kept) co_return std::nullopt;
  std::optional<std::string> current;
  if (answer) current = std::move(*answer);
  logger()->error("[QueueProcessor] Current OBS scene: {}", optionalText(current));
  if (!current) co_return std::nullopt;
  if (*current == target) {
    logger()->error("[QueueProcessor] WARNING: Current scene IS the target scene!");
    logger()->error("[QueueProcessor] Cannot auto-detect master. Please set master scene in dashboard.");
    co_return std::nullopt;
  }
  auto adopting = adoptMasterIfUnset(kept, *current, "[QueueProcessor] Setting master scene to: {}");
  co_await std::move(adopting);
  co_return current;
}

// After the wait: the return applies unless a skip or chaos mode took the switch off the screen
// meanwhile, or the record went.
QCoro::Task<bool> stillOnScreen(KeptState kept, std::string id, std::optional<std::string> returnScene) {
  bool stillActive = false;
  {
    auto pendingActive = kept->ACTIVE_SCENE_SWITCH.lock();
    auto active = co_await std::move(pendingActive);
    if (!kept) {
      active.abandon();
      co_return false;
    }
    stillActive = active->has_value() && (*active)->id == id;
  }
  logger()->error("[QueueProcessor] After wait - still_active: {}, return_scene: {}", stillActive,
                  optionalText(returnScene));
  if (!stillActive) logger()->error("[QueueProcessor] Switch was skipped/overridden, not returning to master");
  co_return stillActive;
}

// Moves the switch from the active slot to the history with its final status; nothing when a skip
// or chaos mode already took it out. The active slot stays locked while the history is written.
QCoro::Task<> recordFinished(KeptState kept, std::string id, SwitchStatus status,
                             std::optional<std::string> error = std::nullopt) {
  auto pendingActive2 = kept->ACTIVE_SCENE_SWITCH.lock();
  auto active = co_await std::move(pendingActive2);
  if (!kept) {
    active.abandon();
    co_return;
  }
  if (!active->has_value() || (*active)->id != id) co_return;
  QueuedSceneSwitch finished = std::move(**active);
  active->reset();
  finished.status = status;
  finished.error = std::move(error);
  auto adding = add_to_scene_switch_history(*kept, std::move(finished));
  const auto total = co_await std::move(adding);
  if (!kept) {
    active.abandon();
    co_return;
  }
  logger()->info("[QueueProcessor] Added to history: {} (total: {})", id, total);
}

// Settles on its own task, so the time on screen does not wait for Twitch.
void settleLater(const QueuedSceneSwitch& entry, const SwitchTerms& terms, std::string status) {
  if (!terms.settle) return;
  core::spawn(
      [](QueuedSceneSwitch entry, SwitchTerms terms, std::string status) -> QCoro::Task<> {
        auto settling = settle_switch(entry, terms, std::move(status));
        co_await std::move(settling);
      }(entry, terms, std::move(status)),
      "scene-switch settlement");
}

// Waits out the switch's time on screen, or less when a skip ends the wait. False when the state
// record went away meanwhile.
QCoro::Task<bool> waitOnScreen(KeptState kept, std::uint32_t seconds) {
  auto [tx, rx] = core::OneShot<bool>::make();
  kept->wakeProcessor = tx;
  // Ends with this wait, whatever ends it: the time on screen is then called off.
  core::Lifetime waiting;
  core::sendAfter(std::chrono::seconds(seconds), waiting.view(), tx, true, "scene-switch time on screen");
  tx.reset();
  const auto woke = co_await rx;
  waiting.end();
  // The sender goes with the state record, which is then not to be touched.
  if (!woke || !kept) co_return false;
  kept->wakeProcessor.reset();
  co_return true;
}

// Plays one switch; false when the state record went away meanwhile.
QCoro::Task<bool> play(KeptState kept, QueuedSceneSwitch entry) {
  const SwitchTerms terms = take_switch_terms(*kept, entry.id);
  logger()->error("[QueueProcessor] Processing: {} -> {} (duration: {}s)", entry.id, entry.target_scene,
                  optionalSeconds(entry.duration_seconds));
  entry.status = SwitchStatus::Active;
  {
    auto pendingActive3 = kept->ACTIVE_SCENE_SWITCH.lock();
    auto active = co_await std::move(pendingActive3);
    if (!kept) {
      active.abandon();
      co_return false;
    }
    *active = entry;
  }
  if (terms.becomes_master) {
    logger()->info("[SceneSwitch] Permanent change - updating master scene to: {}", entry.target_scene);
    auto pendingMaster2 = kept->MASTER_OBS_SCENE.lock();
    auto master = co_await std::move(pendingMaster2);
    if (!kept) {
      master.abandon();
      co_return false;
    }
    *master = entry.target_scene;
  }
  // The queue's policy: the master scene decides the return, only a switch OBS refused or never
  // received ends at once, the processor itself waits out the time on screen (a skip ends it
  // early and takes the return away), and a return OBS did not get is kept until it is back. The
  // switch ends wherever it finds the record gone.
  obs::SwitchPolicy policy{
      .return_scene = obs::ReturnScene::Chosen,
      .failed_switch = obs::FailedSwitch::EndsIfUnsent,
      .choose_return = [kept, &entry, &terms] { return returnSceneFor(kept, entry.target_scene, terms.return_scene); },
      // A request that went out but got no answer (a time-out, the connection gone mid-request)
      // most likely switched: the viewer saw the scene.
      .shown = [&entry, &terms] { settleLater(entry, terms, "FULFILLED"); },
      .wait_on_screen = [kept](std::uint32_t seconds) { return waitOnScreen(kept, seconds); },
      .still_wanted =
          [kept, &entry](const std::optional<std::string>& returnScene) {
            return stillOnScreen(kept, entry.id, returnScene);
          },
      .keep_returns = kept->PENDING_SCENE_RETURN,
      .lines = std::make_shared<QueueLines>(),
      .caller = kept.view(),
  };
  auto switching = obs::timed_switch(*kept->obs, obs::TimedSwitch{entry.target_scene, entry.duration_seconds, entry.id},
                                     std::move(policy));
  auto played = co_await std::move(switching);
  if (!kept) co_return false;
  if (!played) {
    // OBS showed nothing: the queue moves on now, and the viewer gets the points back.
    logger()->error("[QueueProcessor] OBS {} {}, not waiting or returning",
                    played.error().kind == core::ErrorKind::Refused ? "refused" : "never received", entry.target_scene);
    settleLater(entry, terms, "CANCELED");
    auto recording = recordFinished(kept, entry.id, SwitchStatus::Failed, played.error().text);
    co_await std::move(recording);
    if (!kept) co_return false;
    logger()->error("[QueueProcessor] Completed processing: {}", entry.id);
    co_return true;
  }
  if (*played == obs::SwitchEnd::CallerGone) co_return false;

  auto recording = recordFinished(kept, entry.id, SwitchStatus::Completed);
  co_await std::move(recording);
  if (!kept) co_return false;
  logger()->error("[QueueProcessor] Completed processing: {}", entry.id);
  co_return true;
}

QCoro::Task<> processQueue(KeptState kept) {
  logger()->error("[QueueProcessor] Spawned task started");
  for (;;) {
    bool busy = false;
    {
      auto pendingActive4 = kept->ACTIVE_SCENE_SWITCH.lock();
      auto active = co_await std::move(pendingActive4);
      if (!kept) {
        active.abandon();
        co_return;
      }
      busy = active->has_value();
    }
    if (busy) {
      auto pause = core::clock().sleep(kActivePause, kept.view());
      co_await std::move(pause);
      if (!kept) co_return;
      continue;
    }
    std::optional<QueuedSceneSwitch> next;
    {
      auto pendingQueue = kept->SCENE_SWITCH_QUEUE.lock();
      auto queue = co_await std::move(pendingQueue);
      if (!kept) {
        queue.abandon();
        co_return;
      }
      logger()->error("[QueueProcessor] Queue has {} items", queue->size());
      if (queue->empty()) {
        // Lowered while the queue is still locked: a switch appended after this finds the flag down
        // and starts a new processor, one appended before it was taken by this one.
        kept->QUEUE_PROCESSOR_RUNNING = false;
      } else {
        next = std::move(queue->front());
        queue->erase(queue->begin());
      }
    }
    if (!next) {
      logger()->error("[QueueProcessor] Queue empty, processor stopped");
      co_return;
    }
    auto playing = play(kept, std::move(*next));
    if (!co_await std::move(playing)) co_return;
  }
}

}  // namespace

std::optional<std::string> scene_from_input(const std::optional<std::string>& user_input) {
  if (!user_input) return std::nullopt;
  // Qt's white space is Unicode's: the separators and the control characters that space text.
  return QString::fromStdString(*user_input).trimmed().toStdString();
}

std::optional<std::string> target_scene_for(const SceneSwitchConfig& config,
                                            const std::optional<std::string>& user_input) {
  if (config.target_scene) return config.target_scene;
  return scene_from_input(user_input);
}

QCoro::Task<core::Result<std::string>> process_scene_switch_internal(RedemptionsState& state, std::string redemption_id,
                                                                     std::string reward_id, std::string user_name,
                                                                     std::optional<std::string> user_input,
                                                                     SwitchTerms terms) {
  logger()->error("[ProcessInternal] Processing scene switch for {} (reward: {})", user_name, reward_id);
  std::optional<SceneSwitchConfig> config;
  {
    auto pendingConfigs = state.SCENE_SWITCH_CONFIGS.lock();
    auto configs = co_await std::move(pendingConfigs);
    logger()->error("[ProcessInternal] Found {} scene switch configs", configs->size());
    if (const auto* found = find_reward_config(*configs, reward_id)) config = *found;
  }
  if (!config) {
    logger()->error("[ProcessInternal] No config found for reward_id: {}", reward_id);
    co_return core::fail(core::ErrorKind::NotFound, "No scene switch config found for this reward");
  }
  logger()->error("[ProcessInternal] Found config: {} -> {} (duration: {}s, auto_fulfill: {})", config->reward_title,
                  optionalText(config->target_scene), optionalSeconds(config->duration_seconds), config->auto_fulfill);
  auto target = target_scene_for(*config, user_input);
  if (!target) co_return core::fail(core::ErrorKind::BadInput, "No target scene specified");

  logger()->error("[ProcessInternal] Calling enqueue_scene_switch for {} -> {}", user_name, *target);
  auto enqueueing =
      enqueue_scene_switch(state, redemption_id, std::move(reward_id), config->reward_title, std::move(user_name),
                           *target, config->duration_seconds, config->auto_fulfill, std::move(terms));
  co_await std::move(enqueueing);
  logger()->error("[ProcessInternal] Enqueued: {} -> {}", redemption_id, *target);
  co_return *target;
}

QCoro::Task<> enqueue_scene_switch(RedemptionsState& state, std::string redemption_id, std::string reward_id,
                                   std::string reward_title, std::string user_name, std::string target_scene,
                                   std::optional<std::uint32_t> duration_seconds, bool auto_play, SwitchTerms terms,
                                   bool chaos_applies) {
  logger()->error("[Enqueue] Adding scene switch: {} -> {} (duration: {}s, auto_play: {})", user_name, target_scene,
                  optionalSeconds(duration_seconds), auto_play);
  bool chaos = false;
  if (chaos_applies && auto_play) {
    auto reading = core::offThread([] { return settings::get_scene_switch_chaos_mode_setting(); });
    chaos = co_await std::move(reading);
  }
  if (chaos) {
    {
      auto pendingActive5 = state.ACTIVE_SCENE_SWITCH.lock();
      auto active = co_await std::move(pendingActive5);
      if (*active) {
        logger()->info("[SceneSwitch] Chaos mode: Interrupting active scene switch");
        active->reset();
      }
    }
    auto pendingQueue2 = state.SCENE_SWITCH_QUEUE.lock();
    auto queue = co_await std::move(pendingQueue2);
    if (!queue->empty()) {
      logger()->info("[SceneSwitch] Chaos mode: Clearing {} queued scene switch(es)", queue->size());
      for (const auto& dropped : *queue) state.SCENE_SWITCH_TERMS.erase(dropped.id);
      queue->clear();
    }
  }

  const std::uint64_t queued_at = unix_seconds(std::chrono::system_clock::now());
  QueuedSceneSwitch entry{queue_entry_id(redemption_id, queued_at),
                          std::move(redemption_id),
                          std::move(reward_id),
                          std::move(reward_title),
                          std::move(user_name),
                          std::move(target_scene),
                          duration_seconds,
                          queued_at,
                          auto_play ? SwitchStatus::Queued : SwitchStatus::Pending,
                          std::nullopt};
  state.SCENE_SWITCH_TERMS[entry.id] = std::move(terms);
  if (!auto_play) {
    auto pendingPending = state.PENDING_APPROVAL_QUEUE.lock();
    auto pending = co_await std::move(pendingPending);
    logger()->error("[Enqueue] Added to pending approval: {} -> {} from {}", entry.id, entry.target_scene,
                    entry.user_name);
    pending->push_back(std::move(entry));
    co_return;
  }
  {
    auto pendingQueue3 = state.SCENE_SWITCH_QUEUE.lock();
    auto queue = co_await std::move(pendingQueue3);
    queue->push_back(entry);
    logger()->error("[Enqueue] Added to queue: {} -> {} from {} (queue size: {})", entry.id, entry.target_scene,
                    entry.user_name, queue->size());
  }
  logger()->error("[Enqueue] Starting queue processor...");
  start_queue_processor(state);
}

void wake_queue_processor(RedemptionsState& state) {
  if (state.wakeProcessor) state.wakeProcessor->send(true);
}

SwitchTerms take_switch_terms(RedemptionsState& state, const std::string& queue_id) {
  auto found = state.SCENE_SWITCH_TERMS.find(queue_id);
  if (found == state.SCENE_SWITCH_TERMS.end()) return {};
  SwitchTerms terms = std::move(found->second);
  state.SCENE_SWITCH_TERMS.erase(found);
  return terms;
}

QCoro::Task<core::Result<>> settle_switch(const QueuedSceneSwitch& entry, const SwitchTerms& terms,
                                          std::string status) {
  if (!terms.settle || entry.redemption_id.empty()) co_return core::Result<>{};
  auto marking = update_redemption_status_internal(*terms.settle, entry.reward_id, entry.redemption_id, status);
  auto marked = co_await std::move(marking);
  if (marked)
    logger()->info("[SceneSwitch] Marked redemption {} from {} {}", entry.redemption_id, entry.user_name, status);
  else
    logger()->error("[SceneSwitch] Failed to mark redemption {} {}: {}", entry.redemption_id, status, marked.error());
  co_return marked;
}

void start_queue_processor(RedemptionsState& state) {
  if (state.QUEUE_PROCESSOR_RUNNING) return;
  state.QUEUE_PROCESSOR_RUNNING = true;
  logger()->error("[QueueProcessor] Starting queue processor...");
  core::spawn(processQueue(core::keep(state)), "scene-switch queue processor");
}

}  // namespace redemptions
