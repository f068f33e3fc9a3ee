#pragma once
// The auto-raid scheduler: a background loop that watches how long the streamer's stream has been
// live and, at 47.5 hours (half an hour before Twitch's 48-hour restart), logs it and switches
// itself off. It never raids: raiding stays the streamer's action on the Smart Raid screen.
// Its state is the module record's controls and "auto_raid_config.json" in the application-support
// folder, of which only "enabled" has an effect.
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "features/raid/state.h"
#include "peers/twitch/api.h"
#include "peers/twitch/state.h"
#include "core/json.h"
#include "core/result.h"

namespace raid {

inline constexpr double kAutoRaidTriggerHours = 47.5;

struct AutoRaidConfig {
  bool enabled = false;
  std::string scheduleTime = "03:00";             // stored only
  std::string preferCriteria = "recent_raiders";  // stored only
};

struct AutoRaidStatus {
  bool enabled = false;
  bool isRunning = false;
  std::optional<double> divedeUptimeHours;
  std::optional<double> hoursUntilTrigger;  // never below 0; null exactly when the uptime is
};

// The pause between two checks: 300 seconds; tests shorten it.
std::chrono::milliseconds auto_raid_period(State& state);
void set_auto_raid_period(State& state, std::chrono::milliseconds period);

// "Could not find data directory".
core::Result<std::filesystem::path> get_auto_raid_config_path();
// Blocking: off the event loop only. The defaults when there is no file; "Failed to load
// auto-raid config" for one that does not read or does not hold the record.
core::Result<AutoRaidConfig> load_auto_raid_config();

// The stream's uptime in hours, whole minutes over 60, on core::clock()'s time of day; nothing
// while the channel is not live (also for a refusal or a start time that does not read).
// "Failed to get stream info: {}", "Failed to parse stream info: {}".
QCoro::Task<core::Result<std::optional<double>>> get_divede_uptime(twitch::Credentials who);

// One check at once, then one each period, until the flag is clear or a newer start has taken
// over (`run`); at the trigger point it saves "enabled" false, clears the flag and ends.
QCoro::Task<> auto_raid_scheduler_loop(std::shared_ptr<AutoRaidControls> controls, twitch::Credentials who,
                                       std::uint64_t run);

// Commands.
QCoro::Task<core::Result<AutoRaidConfig>> get_auto_raid_config(State& state);
// "Could not find data directory", "Failed to serialize config: {}", "Failed to save config: {}".
QCoro::Task<core::Result<>> save_auto_raid_config(State& state, AutoRaidConfig config);
// Nothing happens while it runs. "Not authenticated", "No user ID".
QCoro::Task<core::Result<>> start_auto_raid_scheduler(State& state, twitch::SharedState& session);
void stop_auto_raid_scheduler(State& state);
bool is_auto_raid_running(State& state);
QCoro::Task<core::Result<AutoRaidStatus>> get_auto_raid_status(State& state, twitch::SharedState& session);

}  // namespace raid

template <>
struct core::json::Record<raid::AutoRaidConfig> {
  using T = raid::AutoRaidConfig;
  static constexpr std::string_view name = "AutoRaidConfig";
  static constexpr auto fields = std::make_tuple(field("enabled", &T::enabled), field("scheduleTime", &T::scheduleTime),
                                                 field("preferCriteria", &T::preferCriteria));
};

template <>
struct core::json::Record<raid::AutoRaidStatus> {
  using T = raid::AutoRaidStatus;
  static constexpr std::string_view name = "AutoRaidStatus";
  static constexpr auto fields = std::make_tuple(field("enabled", &T::enabled), field("isRunning", &T::isRunning),
                                                 field("divedeUptimeHours", &T::divedeUptimeHours),
                                                 field("hoursUntilTrigger", &T::hoursUntilTrigger));
};
