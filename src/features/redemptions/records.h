#pragma once
// The records of channel-point redemptions that the back end keeps: the reward configurations of
// scene-switch and light-scene rewards, the scene-switch queue entry with its status, the
// scene-switch queue status the page reads, the light-scene history entry, the stack of temporary
// light-scene changes with the status the page reads, and the record of handled light-scene
// redemptions.
//
// Every record writes all its keys in declared order, an absent optional value as null.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace redemptions {

// Ties one channel-point reward to an OBS scene. `reward_id` is the key of the configuration list.
struct SceneSwitchConfig {
  std::string reward_id;
  std::string reward_title;
  std::optional<std::string> target_scene;        // none: the viewer's trimmed input names the scene
  bool auto_fulfill = false;                      // plays without approval and is marked fulfilled
  std::optional<std::uint32_t> duration_seconds;  // none: the switch is permanent
  std::optional<std::string> return_scene;        // used by the direct paths only
};

// Ties one channel-point reward to a Hue scene ("smart home" in the system's names).
struct SmartHomeConfig {
  std::string reward_id;
  std::string reward_title;
  std::optional<std::string> hue_scene_id;  // none: the viewer's input names the scene
  std::optional<std::string> hue_group_id;  // the room the configured scene is activated on
  bool auto_fulfill = false;
  std::optional<std::uint32_t> duration_seconds;  // none: the change is permanent
  std::optional<std::string> return_scene_id;     // the scene to return to when nothing else is known
};

// Where a queued scene switch stands. Written as "pending", "queued", "active", "completed",
// "skipped", "failed".
enum class SwitchStatus {
  Pending,    // waits in the pending-approval list (the reward does not play on its own)
  Queued,     // waits in the queue
  Active,     // OBS shows it now
  Completed,  // finished while still the active switch; a history entry
  Skipped,    // ended by the streamer; a history entry
  Failed,     // OBS refused to show it; a history entry with OBS's reason
};

std::string_view statusText(SwitchStatus status);

// One scene-switch redemption on its way through approval, queue, the screen and the history.
struct QueuedSceneSwitch {
  std::string id;  // queue_entry_id(redemption_id, queued_at)
  std::string redemption_id;
  std::string reward_id;
  std::string reward_title;
  std::string user_name;
  std::string target_scene;
  std::optional<std::uint32_t> duration_seconds;  // none: no return to the master scene
  std::uint64_t queued_at = 0;                    // unix_seconds() of enqueueing
  SwitchStatus status = SwitchStatus::Pending;
  std::optional<std::string> error;  // why OBS refused a "failed" switch; none otherwise
};

// The answer of get_scene_switch_queue_status: copies of the lists, taken one after the other.
struct SceneSwitchQueueStatus {
  std::optional<std::string> master_scene;
  std::optional<std::string> current_scene;  // OBS's program scene; none when OBS did not say
  std::optional<QueuedSceneSwitch> active_switch;
  std::vector<QueuedSceneSwitch> queue;
  std::vector<QueuedSceneSwitch> pending_approval;
  std::vector<QueuedSceneSwitch> history;  // newest first
};

// One light-scene change made by a redemption.
struct SceneChangeHistoryEntry {
  std::string id;  // queue_entry_id(redemption_id, completed_at)
  std::string redemption_id;
  std::string user_name;
  std::string scene_id;
  std::optional<std::uint32_t> duration_seconds;  // none for a permanent change
  std::uint64_t completed_at = 0;                 // unix_seconds() of the activation
  bool was_temporary = false;                     // exactly when duration_seconds is set
};

// A Hue scene on a light group: the master scene, or the scene a temporary change gives way to. An
// empty group is group "0", all lights.
struct HueSceneOnGroup {
  std::string scene_id;
  std::string group_id;
};

// One temporary light-scene change on the stack; held in memory only. The instants are on
// core::clock().
struct ActiveSceneChange {
  std::string redemption_id;  // the key its expiry finds it by
  std::string activated_scene_id;
  std::string previous_scene_id;  // restored when this change expires while it is the newest
  std::string previous_group_id;
  std::chrono::steady_clock::time_point expires_at;
  std::string user_name;
  std::chrono::steady_clock::time_point created_at;
};

// The change as the log shows it: `ActiveSceneChange { redemption_id: "…", …, created_at: …ns }`.
std::string describe(const ActiveSceneChange& change);

// One stack entry as the page sees it.
struct ActiveSceneChangeInfo {
  std::string redemption_id;
  std::string activated_scene_id;
  std::string previous_scene_id;
  std::uint32_t remaining_seconds = 0;  // whole seconds left; 0 once expires_at has passed
  std::string user_name;
};

// A restore of the lights that the bridge has not taken yet, as the page sees it.
struct PendingRestoreInfo {
  std::string redemption_id;               // the change whose end it is
  std::string scene_id;                    // the scene it restores
  std::uint32_t failures = 0;              // attempts the bridge did not take
  std::uint32_t next_attempt_seconds = 0;  // whole seconds until the next one
  std::string error;                       // why the last one failed
};

// The answer of get_smart_home_queue_status.
struct SmartHomeQueueStatus {
  std::optional<std::string> master_scene;            // the master's scene (its group is not shown)
  std::optional<std::string> current_scene;           // the newest change's scene, else the master's
  std::vector<ActiveSceneChangeInfo> active_changes;  // oldest first
  std::vector<SceneChangeHistoryEntry> history;       // newest first
  // Only while a restore waits for the bridge; older pages ignore the key.
  std::optional<PendingRestoreInfo> pending_restore;
};

// Redemption ids in the order they were first handled, oldest first, each once. Trims drop the
// oldest, so an id that the platform may still list among its newest redemptions stays longest.
class HandledIds {
 public:
  bool contains(const std::string& id) const { return members_.contains(id); }
  // False when the id was there already.
  bool insert(const std::string& id);
  // Drops the oldest ids until at most `count` remain.
  void keepNewest(std::size_t count);
  // The newest `count` ids (all when fewer), oldest first.
  std::vector<std::string> newest(std::size_t count) const;
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

 private:
  std::deque<std::string> order_;
  std::unordered_set<std::string> members_;
};

// Whole seconds since 1970-01-01 UTC; 0 for a time before it.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point at);
// The identifier of a queue or history entry: the redemption id, "_", the seconds in decimal.
std::string queue_entry_id(std::string_view redemption_id, std::uint64_t seconds);

// A text-to-speech reward: a channel-point reward whose redemptions carry a viewer's text that is
// read aloud. One configuration per reward id.
struct TTSRewardConfig {
  std::string reward_id;
  std::string reward_title;  // passed on with every message queued for the reward
  // The polling rounds mark an unfulfilled redemption fulfilled once its text has been spoken.
  bool auto_fulfill = false;
  // The reward's own voice choices: stored and answered, not used by the rounds.
  float voice_rate = 0.5f;
  float voice_pitch = 1.0f;
  float volume = 1.0f;
  bool profanity_filter = false;

  bool operator==(const TTSRewardConfig&) const = default;
};

}  // namespace redemptions

template <>
struct core::json::Codec<redemptions::SwitchStatus> {
  static std::string expected() { return "one of `pending`, `queued`, `active`, `completed`, `skipped`, `failed`"; }
  static core::Result<redemptions::SwitchStatus> read(const Json& v);
  static Json write(redemptions::SwitchStatus v) { return std::string(redemptions::statusText(v)); }
};

template <>
struct core::json::Record<redemptions::SceneSwitchConfig> {
  using T = redemptions::SceneSwitchConfig;
  static constexpr std::string_view name = "SceneSwitchConfig";
  static constexpr auto fields =
      std::make_tuple(field("reward_id", &T::reward_id), field("reward_title", &T::reward_title),
                      field("target_scene", &T::target_scene), field("auto_fulfill", &T::auto_fulfill),
                      field("duration_seconds", &T::duration_seconds), field("return_scene", &T::return_scene));
  // Also read from an array of exactly its six values.
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<redemptions::SmartHomeConfig> {
  using T = redemptions::SmartHomeConfig;
  static constexpr std::string_view name = "SmartHomeConfig";
  static constexpr auto fields =
      std::make_tuple(field("reward_id", &T::reward_id), field("reward_title", &T::reward_title),
                      field("hue_scene_id", &T::hue_scene_id), field("hue_group_id", &T::hue_group_id),
                      field("auto_fulfill", &T::auto_fulfill), field("duration_seconds", &T::duration_seconds),
                      field("return_scene_id", &T::return_scene_id));
};
// Also read from an array of its values in order, of which the last two may be left off.
template <>
struct core::json::Codec<redemptions::SmartHomeConfig> {
  static std::string expected() { return recordName<redemptions::SmartHomeConfig>(); }
  static core::Result<redemptions::SmartHomeConfig> read(const Json& v);
  static Json write(const redemptions::SmartHomeConfig& v) { return writeRecord(v); }
};

template <>
struct core::json::Record<redemptions::QueuedSceneSwitch> {
  using T = redemptions::QueuedSceneSwitch;
  static constexpr std::string_view name = "QueuedSceneSwitch";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("redemption_id", &T::redemption_id), field("reward_id", &T::reward_id),
                      field("reward_title", &T::reward_title), field("user_name", &T::user_name),
                      field("target_scene", &T::target_scene), field("duration_seconds", &T::duration_seconds),
                      field("queued_at", &T::queued_at), field("status", &T::status), field("error", &T::error));
};
// Also read from an array of its values in order, of which the last (`error`, which files written
// before it existed lack) may be left off.
template <>
struct core::json::Codec<redemptions::QueuedSceneSwitch> {
  static std::string expected() { return recordName<redemptions::QueuedSceneSwitch>(); }
  static core::Result<redemptions::QueuedSceneSwitch> read(const Json& v);
  static Json write(const redemptions::QueuedSceneSwitch& v) { return writeRecord(v); }
};

template <>
struct core::json::Record<redemptions::SceneSwitchQueueStatus> {
  using T = redemptions::SceneSwitchQueueStatus;
  static constexpr std::string_view name = "SceneSwitchQueueStatus";
  static constexpr auto fields =
      std::make_tuple(field("master_scene", &T::master_scene), field("current_scene", &T::current_scene),
                      field("active_switch", &T::active_switch), field("queue", &T::queue),
                      field("pending_approval", &T::pending_approval), field("history", &T::history));
};

template <>
struct core::json::Record<redemptions::ActiveSceneChangeInfo> {
  using T = redemptions::ActiveSceneChangeInfo;
  static constexpr std::string_view name = "ActiveSceneChangeInfo";
  static constexpr auto fields =
      std::make_tuple(field("redemption_id", &T::redemption_id), field("activated_scene_id", &T::activated_scene_id),
                      field("previous_scene_id", &T::previous_scene_id),
                      field("remaining_seconds", &T::remaining_seconds), field("user_name", &T::user_name));
};

template <>
struct core::json::Record<redemptions::PendingRestoreInfo> {
  using T = redemptions::PendingRestoreInfo;
  static constexpr std::string_view name = "PendingRestoreInfo";
  static constexpr auto fields = std::make_tuple(
      field("redemption_id", &T::redemption_id), field("scene_id", &T::scene_id), field("failures", &T::failures),
      field("next_attempt_seconds", &T::next_attempt_seconds), field("error", &T::error));
};

template <>
struct core::json::Record<redemptions::SmartHomeQueueStatus> {
  using T = redemptions::SmartHomeQueueStatus;
  static constexpr std::string_view name = "SmartHomeQueueStatus";
  static constexpr auto fields =
      std::make_tuple(field("master_scene", &T::master_scene), field("current_scene", &T::current_scene),
                      field("active_changes", &T::active_changes), field("history", &T::history),
                      omitIfNone("pending_restore", &T::pending_restore));
};

template <>
struct core::json::Record<redemptions::SceneChangeHistoryEntry> {
  using T = redemptions::SceneChangeHistoryEntry;
  static constexpr std::string_view name = "SceneChangeHistoryEntry";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("redemption_id", &T::redemption_id), field("user_name", &T::user_name),
                      field("scene_id", &T::scene_id), field("duration_seconds", &T::duration_seconds),
                      field("completed_at", &T::completed_at), field("was_temporary", &T::was_temporary));
};
