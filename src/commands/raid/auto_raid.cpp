/*
 * A background loop measures how long the streamer's Twitch stream has been live and, once that
 * reaches kAutoRaidTriggerHours, saves the configuration as disabled and ends. Every round reads
 * the configuration file again, so a change made through save_auto_raid_config is seen without a
 * restart. A start is identified by the running flag together with a run number: the flag tells
 * whether a loop should run, the number which one. The status call asks Twitch on its own and
 * shares only the flag and the file with the loop.
 */
#include "commands/raid/auto_raid.h"

#include <algorithm>
#include <utility>

#include "commands/raid/files.h"
#include "commands/twitch/helix.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/http.h"
#include "core/logging.h"
#include "core/wall_clock.h"
#include "core/off_thread.h"
#include "core/stamps.h"

namespace raid {

// Set by the one start that wins the exchange in start_auto_raid_scheduler; cleared by a stop, or
// by the loop itself once it has triggered.
std::atomic<bool> AUTO_RAID_RUNNING{false};

namespace {

namespace helix = twitch::helix;
using namespace std::chrono_literals;

auto logger() { return core::log("raid"); }

// Each start takes the next number; a loop whose number is no longer the latest was stopped,
// even when a newer start has set the flag again while it slept.
std::atomic<std::uint64_t> latestRun{0};
// Kept as a plain millisecond count so the atomic holds an integer: 300s is stored as 300000.
std::atomic<std::chrono::milliseconds::rep> periodMs{std::chrono::milliseconds(300s).count()};

// Shared by the awaited load and save, so that they take turns on the file. A direct call of
// load_auto_raid_config does not go through it.
core::AsyncMutex& configTurns() {
  static core::AsyncMutex turns;
  return turns;
}

bool isCurrent(std::uint64_t run) { return latestRun.load() == run; }

}  // namespace

std::chrono::milliseconds auto_raid_period() { return std::chrono::milliseconds(periodMs.load()); }
// The loop reads the period just before each sleep, so a sleep already under way keeps its old
// length.
void set_auto_raid_period(std::chrono::milliseconds period) { periodMs.store(period.count()); }

core::Result<std::filesystem::path> get_auto_raid_config_path() {
  return files::dataFile("auto_raid_config.json", false);
}

// A missing file is no error and gives the default configuration; a file that can't be read or
// parsed fails as BadInput. A failure to find the path is passed on with its own text.
core::Result<AutoRaidConfig> load_auto_raid_config() {
  auto path = get_auto_raid_config_path();
  if (!path) return core::fail(std::move(path.error()));
  // The cause is not told: the screen and the loop only need to know the file is unusable.
  const auto unusable = core::fail(core::ErrorKind::BadInput, "Failed to load auto-raid config");
  auto bytes = core::files::readIfExists(*path);
  // Two layers: the outer one fails on a read error, the inner one is empty when there is no file.
  if (!bytes) return unusable;
  if (!*bytes) return AutoRaidConfig{};
  auto record = files::readRecord<AutoRaidConfig>(**bytes);
  if (!record) return unusable;
  return std::move(*record);
}

QCoro::Task<core::Result<AutoRaidConfig>> get_auto_raid_config() {
  auto reading = core::offThreadInTurn(configTurns(), [] { return load_auto_raid_config(); });
  co_return co_await std::move(reading);
}

QCoro::Task<core::Result<>> save_auto_raid_config(AutoRaidConfig config) {
  // The lambda holds its own copy of the configuration, so the worker thread shares no data with
  // this coroutine, which still needs it for the log line.
  auto saving = core::offThreadInTurn(configTurns(), [config] {
    return files::save(get_auto_raid_config_path(), config,
                       {"Failed to serialize config: {}", "Failed to save config: {}"});
  });
  if (auto saved = co_await std::move(saving); !saved) co_return core::fail(std::move(saved.error()));
  logger()->info("[Raid] Saved auto-raid config: enabled={}", config.enabled);
  co_return core::Result<>{};
}

// Gives hours since the stream began, an empty value when not live, and an error only when the
// request fails or its answer can't be read.
QCoro::Task<core::Result<std::optional<double>>> get_divede_uptime(twitch::Credentials who) {
  // Copied first: who is moved away in the same call that builds the query, and the order in which
  // arguments are evaluated is not fixed.
  const std::string userId = who.user_id;
  auto asking = helix::call<DivedeResponse>(
      std::move(who), "GET", "/helix/streams", core::http::query({{"user_id", userId}}), std::nullopt,
      {.transport = "Failed to get stream info: {}", .refused = "{status}", .unreadable = "Failed to parse stream info: {}"});
  auto answer = co_await std::move(asking);
  // A refusal (an expired token, say) tells nothing of the stream: it counts as not live.
  if (!answer && answer.error().kind == core::ErrorKind::Refused) co_return std::optional<double>();
  if (!answer) co_return core::fail(std::move(answer.error()));
  // Twitch answers with an empty list for a channel that is offline.
  if (answer->data.empty()) co_return std::optional<double>();
  const auto startedAt = core::parseRfc3339(answer->data.front().started_at);
  if (!startedAt) co_return std::optional<double>();
  // Cut down to whole minutes before the division: 7 h 45 min 50 s becomes 465 minutes, so 7.75
  // hours.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(core::wallNow() - *startedAt);
  co_return std::optional<double>(static_cast<double>(minutes.count()) / 60.0);
}

QCoro::Task<> auto_raid_scheduler_loop(twitch::Credentials who, std::uint64_t run) {
  logger()->info("[AutoRaid] Scheduler started");
  while (AUTO_RAID_RUNNING.load() && isCurrent(run)) {
    auto loading = get_auto_raid_config();
    auto config = co_await std::move(loading);
    // An unreadable configuration idles the loop as a disabled one does.
    if (config && config->enabled) {
      auto checking = get_divede_uptime(who);
      const auto uptime = co_await std::move(checking);
      if (!uptime) {
        logger()->error("[AutoRaid] Error checking stream: {}", uptime.error().text);
      } else if (!*uptime) {
        logger()->debug("[AutoRaid] Not currently streaming");
      } else {
        const double hours = **uptime;
        logger()->info("[AutoRaid] Divede uptime: {:.1f} hours", hours);
        // The run number is checked again because a newer start may have come while Twitch was
        // asked; that newer loop then does the triggering.
        if (hours >= kAutoRaidTriggerHours && isCurrent(run)) {
          logger()->info("[AutoRaid] Auto-raid trigger point reached at {:.1f} hours", hours);
          // The next round or start reads the file, not this copy, so the change has to be saved
          // to keep the same long stream from triggering again.
          config->enabled = false;
          // A failed save leaves "enabled" true in the file; the loop still ends.
          auto saving = save_auto_raid_config(*config);
          (void)co_await std::move(saving);
          // Without the check, a start made during the save would have its fresh flag cleared by
          // this older loop.
          if (isCurrent(run)) AUTO_RAID_RUNNING.store(false);
          co_return;
        }
      }
    }
    // A stop does not cut the sleep short; the loop notices it on waking, up to one period later.
    auto pendingSleep = core::clock().sleep(auto_raid_period());
    co_await std::move(pendingSleep);
  }
  logger()->info("[AutoRaid] Scheduler stopped");
}

QCoro::Task<core::Result<>> start_auto_raid_scheduler(twitch::SharedState& state) {
  if (AUTO_RAID_RUNNING.load()) co_return core::Result<>{};
  // Credentials come before the flag is set, so a start without a sign-in leaves the scheduler
  // marked as stopped.
  auto who = twitch::credentials(state);
  if (!who) co_return core::fail(std::move(who.error()));
  bool stopped = false;
  // Two starts can both pass the first check; only one turns false into true and spawns a loop,
  // and the other reports success.
  if (!AUTO_RAID_RUNNING.compare_exchange_strong(stopped, true)) co_return core::Result<>{};
  // From here on a loop of an earlier start that is still asleep counts as outdated, although the
  // flag is true again.
  const std::uint64_t run = ++latestRun;
  core::spawn(auto_raid_scheduler_loop(std::move(*who), run), "auto-raid scheduler");
  logger()->info("[AutoRaid] Scheduler started");
  co_return core::Result<>{};
}

void stop_auto_raid_scheduler() {
  AUTO_RAID_RUNNING.store(false);
  logger()->info("[AutoRaid] Scheduler stopped");
}

bool is_auto_raid_running() { return AUTO_RAID_RUNNING.load(); }

// Fails only when the configuration can't be loaded. Both hour fields stay null when the scheduler
// is stopped, no credentials are there, or the stream is not live.
QCoro::Task<core::Result<AutoRaidStatus>> get_auto_raid_status(twitch::SharedState& state) {
  auto loading = get_auto_raid_config();
  auto config = co_await std::move(loading);
  if (!config) co_return core::fail(std::move(config.error()));
  AutoRaidStatus status{config->enabled, AUTO_RAID_RUNNING.load(), std::nullopt, std::nullopt};
  if (!status.isRunning) co_return status;
  auto who = twitch::credentials(state);
  if (!who) co_return status;
  // The session's current credentials, not the loop's copies; a failed check only leaves nulls.
  auto checking = get_divede_uptime(std::move(*who));
  const auto uptime = co_await std::move(checking);
  if (uptime && *uptime) {
    status.divedeUptimeHours = **uptime;
    // Held at 0 because the uptime can pass the trigger point between two rounds of the loop.
    status.hoursUntilTrigger = std::max(0.0, kAutoRaidTriggerHours - **uptime);
  }
  co_return status;
}

}  // namespace raid
