/*
 * Keeps the reward-to-automation map in its JSON file and starts the mapped automation when a
 * reward is redeemed. Lookups, saves and listings all go through the one file object, with parse
 * turning its text into the map. A redemption is looked up first and, if mapped, handed to a
 * separate task that awaits the runner and logs the result.
 */
#include "features/automations/reward_mappings.h"

#include <utility>

#include <fmt/format.h>

#include "features/automations/runner.h"
#include "core/keyed_list.h"
#include "core/async.h"
#include "core/logging.h"

namespace automations {
namespace {

// The rewrite callback is left unused, so loading never changes the file through it. Malformed
// text becomes a BadInput error.
core::Result<RewardAutomationMappings> parse(const std::string& text,
                                             const keyed_list::File<RewardAutomationMappings>::Rewrite&) {
  auto mappings = core::json::readFile<RewardAutomationMappings>(text);
  if (!mappings)
    return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse mappings: {}", mappings.error().text));
  return mappings;
}

// Built on the first call and shared by every function here, so all reads and changes pass through
// the same object.
keyed_list::File<RewardAutomationMappings>& file() {
  static keyed_list::File<RewardAutomationMappings> file("reward_automation_mappings.json", "mappings", &parse);
  return file;
}

// Folds a failed load and an unmapped reward into the same empty answer. The id is returned as a
// copy, so it outlives the loaded map, which may be a temporary.
std::optional<std::string> lookup(const core::Result<RewardAutomationMappings>& mappings, const std::string& rewardId) {
  if (!mappings) return std::nullopt;
  auto it = mappings->mappings.find(rewardId);
  if (it == mappings->mappings.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::filesystem::path get_mappings_path() { return file().path(); }

core::Result<RewardAutomationMappings> load_reward_mappings() { return file().load(); }

std::optional<std::string> get_automation_for_reward(const std::string& rewardId) {
  return lookup(load_reward_mappings(), rewardId);
}

QCoro::Task<core::Result<>> save_automation_reward_mapping(std::string rewardId, std::string automationId) {
  // Indexing inserts a new reward or overwrites its earlier automation. The ids are captured by
  // copy because the log line below still needs them.
  auto changing =
      file().change([rewardId, automationId](RewardAutomationMappings& m) { m.mappings[rewardId] = automationId; });
  auto saved = co_await std::move(changing);
  if (!saved) co_return core::fail(std::move(saved.error()));
  core::log("automations")->info("🔗 [Automations] Mapped reward '{}' to automation '{}'", rewardId, automationId);
  co_return core::Result<>{};
}

QCoro::Task<bool> claim_redemption(Outlets outlets, std::string rewardId, std::string userName, std::string_view tag) {
  auto loading = file().get();
  auto automationId = lookup(co_await std::move(loading), rewardId);
  if (!automationId) co_return false;
  core::log("eventsub")->info("🤖 {} Processing Automation '{}' for: {}", tag, *automationId, userName);
  // The run goes on its own task: its pauses must not hold up the redemptions that follow.
  core::spawn(
      [](Outlets outlets, std::string id, std::string tag) -> QCoro::Task<> {
        auto running = run_automation_on(std::move(outlets), id);
        auto log = core::log("eventsub");
        if (auto done = co_await std::move(running); done)
          log->info("🤖 {} Automation '{}' executed successfully", tag, id);
        else log->warn("{} Automation '{}' failed: {}", tag, id, done.error().text);
      }(std::move(outlets), *automationId, std::string(tag)),
      "redemption automation run");
  co_return true;
}

QCoro::Task<std::vector<std::string>> mapped_reward_ids() {
  auto loading = file().get();
  auto mappings = co_await std::move(loading);
  std::vector<std::string> ids;
  if (!mappings) co_return ids;
  // The map's keys are unique and sorted, so the ids come out in ascending order.
  for (const auto& [rewardId, automationId] : mappings->mappings) ids.push_back(rewardId);
  co_return ids;
}

}  // namespace automations
