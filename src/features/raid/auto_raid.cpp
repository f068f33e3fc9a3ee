/*
 * Polls how long the channel has been live and, once the trigger hours are reached, logs it, saves
 * the configuration as disabled and ends. Starting checks the credentials, sets the running flag,
 * takes a new run number and spawns the loop, which shares the controls with the commands. Each
 * pass reads the configuration afresh, so switching it on or off takes effect at the next check
 * without a restart. Stopping clears the flag, which a pausing loop sees when its pause is over.
 */
#include "features/raid/auto_raid.h"

#include <algorithm>
#include <utility>

#include "features/raid/files.h"
#include "peers/twitch/helix_client.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/http.h"
#include "core/logging.h"
#include "core/wall_clock.h"
#include "core/off_thread.h"
#include "core/stamps.h"

namespace raid {

namespace {

namespace helix = twitch::helix;
using namespace std::chrono_literals;

auto logger() { return core::log("raid"); }

bool isCurrent(const AutoRaidControls& controls, std::uint64_t run) { return controls.latestRun.load() == run; }

QCoro::Task<core::Result<AutoRaidConfig>> readConfig(AutoRaidControls& controls) {
  auto reading = core::offThreadInTurn(controls.configTurns, [] { return load_auto_raid_config(); });
  co_return co_await std::move(reading);
}

QCoro::Task<core::Result<>> saveConfig(AutoRaidControls& controls, AutoRaidConfig config) {
  // The worker gets its own copy of the record; the one in this frame is still needed for the log
  // line after the save.
  auto saving = core::offThreadInTurn(controls.configTurns, [config] {
    return files::save(get_auto_raid_config_path(), config,
                       {"Failed to serialize config: {}", "Failed to save config: {}"});
  });
  if (auto saved = co_await std::move(saving); !saved) co_return core::fail(std::move(saved.error()));
  logger()->info("[Raid] Saved auto-raid config: enabled={}", config.enabled);
  co_return core::Result<>{};
}

}  // namespace

std::chrono::milliseconds auto_raid_period(State& state) {
  return std::chrono::milliseconds(state.auto_raid->periodMs.load());
}
// The loop loads the period before each pause, so a new value counts from the next pause; one
// already under way keeps its length.
void set_auto_raid_period(State& state, std::chrono::milliseconds period) {
  state.auto_raid->periodMs.store(period.count());
}

core::Result<std::filesystem::path> get_auto_raid_config_path() {
  return files::dataFile("auto_raid_config.json", false);
}

core::Result<AutoRaidConfig> load_auto_raid_config() {
  auto path = get_auto_raid_config_path();
  if (!path) return core::fail(std::move(path.error()));
  // The cause is not told: the screen and the loop only need to know the file is unusable.
  const auto unusable = core::fail(core::ErrorKind::BadInput, "Failed to load auto-raid config");
  // Three outcomes: an error for a file that could not be read, an empty value for no file, which
  // gives the defaults with enabled false, and the bytes otherwise.
  auto bytes = core::files::readIfExists(*path);
  if (!bytes) return unusable;
  if (!*bytes) return AutoRaidConfig{};
  auto record = files::readRecord<AutoRaidConfig>(**bytes);
  if (!record) return unusable;
  return std::move(*record);
}

QCoro::Task<core::Result<AutoRaidConfig>> get_auto_raid_config(State& state) {
  auto reading = readConfig(*state.auto_raid);
  co_return co_await std::move(reading);
}

QCoro::Task<core::Result<>> save_auto_raid_config(State& state, AutoRaidConfig config) {
  auto saving = saveConfig(*state.auto_raid, std::move(config));
  co_return co_await std::move(saving);
}

QCoro::Task<core::Result<std::optional<double>>> get_divede_uptime(twitch::Credentials who) {
  auto asking = twitch::Helix(std::move(who))
                    .ownStream<twitch::DivedeResponse>({.transport = "Failed to get stream info: {}",
                                                        .refused = "{status}",
                                                        .unreadable = "Failed to parse stream info: {}"});
  auto answer = co_await std::move(asking);
  // A refusal (an expired token, say) tells nothing of the stream: it counts as not live.
  if (!answer && answer.error().kind == core::ErrorKind::Refused) co_return std::optional<double>();
  if (!answer) co_return core::fail(std::move(answer.error()));
  if (answer->data.empty()) co_return std::optional<double>();
  const auto startedAt = core::parseRfc3339(answer->data.front().started_at);
  if (!startedAt) co_return std::optional<double>();
  // The cast drops the seconds: 47 h 29 min 59 s is 2849 minutes, or about 47.48 hours, still
  // below the 47.5 trigger, while 2850 minutes give exactly 47.5.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(core::wallNow() - *startedAt);
  co_return std::optional<double>(static_cast<double>(minutes.count()) / 60.0);
}

QCoro::Task<> auto_raid_scheduler_loop(std::shared_ptr<AutoRaidControls> controls, twitch::Credentials who,
                                       std::uint64_t run) {
  logger()->info("[AutoRaid] Scheduler started");
  // Both conditions are needed. If run 1 is stopped and run 2 started during run 1's pause, run 1
  // wakes to a flag that is true again, and the run number, now 2, is what ends it.
  while (controls->AUTO_RAID_RUNNING.load() && isCurrent(*controls, run)) {
    auto loading = readConfig(*controls);
    auto config = co_await std::move(loading);
    // An unreadable configuration idles the loop as a disabled one does.
    if (config && config->enabled) {
      auto checking = get_divede_uptime(who);
      const auto uptime = co_await std::move(checking);
      // A failed check is logged and tried again after the pause; it does not end the loop.
      if (!uptime) {
        logger()->error("[AutoRaid] Error checking stream: {}", uptime.error().text);
      } else if (!*uptime) {
        logger()->debug("[AutoRaid] Not currently streaming");
      } else {
        const double hours = **uptime;
        logger()->info("[AutoRaid] Divede uptime: {:.1f} hours", hours);
        // The run is asked about again because a newer start may have come while the request was
        // awaited; the trigger is then left to that run.
        if (hours >= kAutoRaidTriggerHours && isCurrent(*controls, run)) {
          logger()->info("[AutoRaid] Auto-raid trigger point reached at {:.1f} hours", hours);
          config->enabled = false;
          // A failed save leaves "enabled" true in the file; the loop still ends.
          auto saving = saveConfig(*controls, *config);
          (void)co_await std::move(saving);
          // The save suspends too, and by now the flag may belong to a newer run, which must not
          // be switched off here.
          if (isCurrent(*controls, run)) controls->AUTO_RAID_RUNNING.store(false);
          co_return;
        }
      }
    }
    auto pendingSleep = core::clock().sleep(std::chrono::milliseconds(controls->periodMs.load()));
    co_await std::move(pendingSleep);
  }
  logger()->info("[AutoRaid] Scheduler stopped");
}

QCoro::Task<core::Result<>> start_auto_raid_scheduler(State& state, twitch::SharedState& session) {
  auto& controls = *state.auto_raid;
  // Answered before the credentials are asked for, so a start while the loop runs succeeds even
  // without them.
  if (controls.AUTO_RAID_RUNNING.load()) co_return core::Result<>{};
  auto who = twitch::credentials(session);
  if (!who) co_return core::fail(std::move(who.error()));
  bool stopped = false;
  // Changes the flag from false to true in one step, so two starts cannot both go on to spawn a
  // loop.
  if (!controls.AUTO_RAID_RUNNING.compare_exchange_strong(stopped, true)) co_return core::Result<>{};
  const std::uint64_t run = ++controls.latestRun;
  core::spawn(auto_raid_scheduler_loop(state.auto_raid, std::move(*who), run), "auto-raid scheduler");
  logger()->info("[AutoRaid] Scheduler started");
  co_return core::Result<>{};
}

void stop_auto_raid_scheduler(State& state) {
  state.auto_raid->AUTO_RAID_RUNNING.store(false);
  logger()->info("[AutoRaid] Scheduler stopped");
}

bool is_auto_raid_running(State& state) { return state.auto_raid->AUTO_RAID_RUNNING.load(); }

QCoro::Task<core::Result<AutoRaidStatus>> get_auto_raid_status(State& state, twitch::SharedState& session) {
  auto loading = get_auto_raid_config(state);
  auto config = co_await std::move(loading);
  if (!config) co_return core::fail(std::move(config.error()));
  AutoRaidStatus status{config->enabled, state.auto_raid->AUTO_RAID_RUNNING.load(), std::nullopt, std::nullopt};
  // A stopped scheduler is reported without a request to Twitch, so both hours stay null even if
  // the channel is live.
  if (!status.isRunning) co_return status;
  auto who = twitch::credentials(session);
  if (!who) co_return status;
  // The session's current credentials, not the loop's copies; a failed check only leaves nulls.
  auto checking = get_divede_uptime(std::move(*who));
  const auto uptime = co_await std::move(checking);
  if (uptime && *uptime) {
    status.divedeUptimeHours = **uptime;
    // 46.25 hours live leaves 1.25; 48 hours would give -0.5 and is reported as 0.
    status.hoursUntilTrigger = std::max(0.0, kAutoRaidTriggerHours - **uptime);
  }
  co_return status;
}

}  // namespace raid
