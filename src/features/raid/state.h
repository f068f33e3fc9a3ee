#pragma once
// The raid module's state record: the auto-raid scheduler's controls. Nothing in it is saved; the
// scheduler's configuration is its file.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/async.h"

namespace raid {

// Shared with the scheduler's loop, which may still be asleep when the record goes.
struct AutoRaidControls {
  // Set while the scheduler runs; the loop ends when it finds it clear.
  std::atomic<bool> AUTO_RAID_RUNNING{false};
  // Each start takes the next number; a loop whose number is no longer the latest was stopped,
  // even when a newer start has set the flag again while it slept.
  std::atomic<std::uint64_t> latestRun{0};
  // The pause between two checks: 300 seconds; tests shorten it.
  std::atomic<std::chrono::milliseconds::rep> periodMs{std::chrono::milliseconds(std::chrono::seconds(300)).count()};
  // The configuration file's reads and writes, in the order they were asked for.
  core::AsyncMutex configTurns;
};

struct State {
  std::shared_ptr<AutoRaidControls> auto_raid = std::make_shared<AutoRaidControls>();
};

}  // namespace raid
