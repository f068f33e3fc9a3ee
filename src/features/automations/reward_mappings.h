#pragma once
// reward_automation_mappings.json: which automation a channel-point reward's redemption runs.
// Read afresh by every lookup and every save; no operation removes a mapping. Neither id is
// checked: an id whose automation is gone or disabled fails later, in the runner.
#include <QCoro/QCoroTask>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/automations/runner.h"
#include "core/json.h"
#include "core/result.h"

namespace automations {

struct RewardAutomationMappings {
  std::map<std::string, std::string> mappings;  // reward id → automation id

  bool operator==(const RewardAutomationMappings&) const = default;
};

std::filesystem::path get_mappings_path();

// These two block on the file: off the event loop only. A missing file reads as no mappings and
// is not created; "Failed to read mappings: {}" or "Failed to parse mappings: {}" otherwise.
core::Result<RewardAutomationMappings> load_reward_mappings();
// The automation mapped to the reward, also the empty id; nothing when there is none or the file
// cannot be loaded.
std::optional<std::string> get_automation_for_reward(const std::string& rewardId);

// The command: maps the reward, replacing an earlier automation. A file that cannot be loaded
// fails the save and is left as it is.
QCoro::Task<core::Result<>> save_automation_reward_mapping(std::string rewardId, std::string automationId);

// For the redemption roads: a mapped reward's redemption starts its automation and counts as
// claimed, whatever the run gives (its outcome is logged under the road's `tag`). The run goes on
// its own task, so the road is free for the next redemption at once. False when the reward is not
// mapped.
QCoro::Task<bool> claim_redemption(Outlets outlets, std::string rewardId, std::string userName,
                                   std::string_view tag = "[EventSub]");
// Every mapped reward, each once; none when the file cannot be loaded.
QCoro::Task<std::vector<std::string>> mapped_reward_ids();

}  // namespace automations

template <>
struct core::json::Record<automations::RewardAutomationMappings> {
  using T = automations::RewardAutomationMappings;
  static constexpr std::string_view name = "RewardAutomationMappings";
  static constexpr auto fields = std::make_tuple(field("mappings", &T::mappings));
};
