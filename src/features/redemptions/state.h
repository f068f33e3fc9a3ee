#pragma once
// The process-wide values of the channel-point redemption module, one record created at start and
// kept until exit. Each value sits behind its own asynchronous mutex, taken one at a time, except
// that ACTIVE_SCENE_SWITCH may be held while SCENE_SWITCH_HISTORY is taken and MASTER_HUE_SCENE
// while ACTIVE_SCENE_CHANGES is taken (never the other way round). The configuration caches, the
// histories and the handled redemptions are held across their own file work, so each
// load-change-save of a file is one step. Nothing else is saved: the caches mirror the settings
// file, the histories and the handled redemptions their files, and the lists and the master
// scenes start empty.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/eventsub/redemption_road.h"
#include "features/obs/timed_switch.h"
#include "features/redemptions/records.h"
#include "features/tts/state.h"
#include "peers/obs/slot.h"
#include "peers/twitch/api.h"
#include "core/async.h"
#include "core/lifetime.h"

namespace redemptions {

// A history held in memory, newest first, with the flag that says its file has been read into it.
// The file is read once, before the first entry goes in, so an early insert never replaces what
// the file held.
template <class Entry>
struct LoadedHistory {
  std::vector<Entry> entries;
  bool loaded = false;
};

// Handled redemption ids with the flag that says their file has been read. A file that could not be
// read is not written over: it may hold ids that this set lacks.
struct HandledRedemptions {
  HandledIds ids;
  bool fileRead = false;
};

// What the queue does for a switch beyond what its record says, kept apart from the record so that
// no token reaches the history or the page.
struct SwitchTerms {
  // The redemption waits unfulfilled on Twitch: it is fulfilled once OBS shows its scene, and
  // refunded (canceled) when OBS refuses it or the streamer rejects it. None for one that Twitch
  // already lists as fulfilled, which cannot be refunded.
  std::optional<twitch::Credentials> settle;
  // The streamer's own switch: the reward's return scene, and whether the switch, being
  // permanent, becomes the master scene.
  std::optional<std::string> return_scene;
  bool becomes_master = false;
};

// A switch's return to the master scene that could not reach OBS; its id is the queue id of the
// switch it ends.
using PendingSceneReturn = obs::KeptReturn;

// A light restore the bridge did not take for want of an answer, tried again with back-off.
struct PendingLightRestore {
  std::string redemption_id;  // the change whose end it is
  HueSceneOnGroup scene;
  std::uint64_t generation = 0;  // which retry loop it belongs to
  std::uint32_t failures = 0;
  std::chrono::steady_clock::time_point next_attempt;  // on core::clock()
  std::string error;
};

// The records of text-to-speech rewards, part of the module's record; used on the event loop only.
struct TtsRewardsState {
  // In registration order; filled from "tts_reward_configs.json" by the first user that finds the
  // list empty, and held across the file write of every change.
  core::AsyncGuarded<std::vector<TTSRewardConfig>> TTS_REWARD_CONFIGS;
  // Redemptions already taken by a round (the command or the loop's pass), in memory only. An id
  // is looked up and marked in one hold.
  core::AsyncGuarded<HandledIds> PROCESSED_TTS_REDEMPTIONS;
  // When the first round began: redemptions made before it are never spoken. Set once.
  std::optional<std::chrono::system_clock::time_point> TTS_POLL_START_TIME;
};
// The record is also the road EventSub's redemptions take (road.h).
struct RedemptionsState : eventsub::RedemptionRoad {
  QCoro::Task<core::Result<bool>> take_delivered(eventsub::RedemptionEvent event,
                                                 std::optional<eventsub::Credentials> settling) override;
  QCoro::Task<> note_claimed(std::string redemption_id) override;

  // Reward configurations in settings-file order, registered ones appended. Filled from the file
  // by the first user that finds a cache empty.
  core::AsyncGuarded<std::vector<SceneSwitchConfig>> SCENE_SWITCH_CONFIGS;
  core::AsyncGuarded<std::vector<SmartHomeConfig>> SMART_HOME_CONFIGS;

  // Scene switches: waiting for approval ("pending", arrival order), waiting to play ("queued",
  // first in first out), on screen ("active"), and finished ("completed" or "skipped").
  core::AsyncGuarded<std::vector<QueuedSceneSwitch>> PENDING_APPROVAL_QUEUE;
  core::AsyncGuarded<std::vector<QueuedSceneSwitch>> SCENE_SWITCH_QUEUE;
  core::AsyncGuarded<std::optional<QueuedSceneSwitch>> ACTIVE_SCENE_SWITCH;
  core::AsyncGuarded<LoadedHistory<QueuedSceneSwitch>> SCENE_SWITCH_HISTORY;
  // The OBS scene that temporary switches return to.
  core::AsyncGuarded<std::optional<std::string>> MASTER_OBS_SCENE;
  // A queue processor is alive. Read and written only on the event loop, never across a
  // co_await, so it needs no lock of its own; the processor clears it while it holds
  // SCENE_SWITCH_QUEUE, which is what keeps a switch appended at that moment from being stranded.
  bool QUEUE_PROCESSOR_RUNNING = false;
  // The terms of each switch pending, queued or on screen, by its queue id. Main thread only.
  std::map<std::string, SwitchTerms> SCENE_SWITCH_TERMS;
  // Set while the processor waits out a switch's duration: a skip ends the wait at once.
  std::shared_ptr<core::OneShot<bool>::Sender> wakeProcessor;
  // A return that could not reach OBS, sent once OBS is connected again unless the scene has
  // changed since; a later switch drops it. Shared with the task that waits for OBS. Main thread
  // only.
  std::shared_ptr<std::optional<PendingSceneReturn>> PENDING_SCENE_RETURN =
      std::make_shared<std::optional<PendingSceneReturn>>();

  // Light-scene changes made by redemptions.
  core::AsyncGuarded<LoadedHistory<SceneChangeHistoryEntry>> SCENE_CHANGE_HISTORY;
  // The resting light scene that temporary changes return to; never cleared once set.
  core::AsyncGuarded<std::optional<HueSceneOnGroup>> MASTER_HUE_SCENE;
  // Temporary light changes still showing, oldest first: the last one is on top.
  core::AsyncGuarded<std::vector<ActiveSceneChange>> ACTIVE_SCENE_CHANGES;
  // The restore of the newest change to end, while the bridge has not answered it: replaced by
  // the next restore, dropped by whatever empties the stack and by a later change the bridge
  // made. Main thread only, never held across a co_await.
  std::optional<PendingLightRestore> PENDING_LIGHT_RESTORE;
  std::uint64_t lightRestoreGeneration = 0;
  // Light-scene redemptions already handled by a poller, mirrored in
  // "processed_smart_home_redemptions.json". Held across the file write that follows each change.
  core::AsyncGuarded<HandledRedemptions> PROCESSED_SMART_HOME_REDEMPTIONS;
  // Scene-switch redemptions already handled by either road, mirrored in
  // "processed_scene_switch_redemptions.json" so that a restart does not play them again.
  core::AsyncGuarded<HandledRedemptions> PROCESSED_REDEMPTIONS;
  // Redemptions of the chess, word-game and automation rewards already acted on by either road,
  // mirrored in "processed_reward_action_redemptions.json" so that a restart does not act on them
  // again.
  core::AsyncGuarded<HandledRedemptions> PROCESSED_REWARD_ACTION_REDEMPTIONS;

  // Every redemption that either road (EventSub or the polling loop) acted on, the newest 1000, in
  // memory only: one redemption is never acted on by both. Main thread only, no lock. The light
  // and scene-switch ones are in their handled sets too, which outlive a restart.
  HandledIds ACTED_ON_REDEMPTIONS;

  // The background polling loop. Main thread only, no lock. Each start that spawns a loop renews
  // `pollingRun`; a loop whose run has ended ends at the top of its round, so a stop and a quick
  // start never leave two loops running.
  bool BACKGROUND_POLLING_ACTIVE = false;
  // The session the loop polls with, as a polling caller, and the Twitch record's limiter its
  // requests pass; kept after a stop.
  std::optional<twitch::Credentials> BACKGROUND_TWITCH_CREDS;
  core::Lifetime pollingRun;

  TtsRewardsState tts_rewards;
  // The text-to-speech record that the rewards' messages are queued on: the application's, which
  // it links here; a record of its own until then.
  std::shared_ptr<tts::State> tts = std::make_shared<tts::State>();
  // The OBS connection the scene switches go through, linked the same way.
  std::shared_ptr<obs::Session> obs = std::make_shared<obs::Session>();

  // Ends first, with the record: the queue's processor, the polling loop and the light restores
  // keep the record through it.
  core::Lifetime lifetime;
};

}  // namespace redemptions
