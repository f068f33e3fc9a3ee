#pragma once
// The earlier form of automations.json, whose automations carried one action each and no steps.
// It is only ever read: the loader converts such a file into the current form and rewrites it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "features/automations/records.h"
#include "core/json.h"

namespace automations {

// In the earlier order, which differs from StepActionType's: the conversion goes by name.
enum class LegacyActionType { ToggleFilter, ToggleSource, SwitchScene, SendChat };

struct LegacyActionConfig {
  std::optional<std::string> scene_name;
  std::optional<std::string> source_name;
  std::optional<std::string> filter_name;
  std::optional<bool> enabled;
  std::optional<std::uint32_t> duration_seconds;
  std::optional<std::string> chat_message;
};

struct LegacyAutomation {
  std::string id;
  bool enabled = false;
  std::string name;
  LegacyActionType action_type = LegacyActionType::SwitchScene;
  LegacyActionConfig action_config;  // required
  std::optional<std::string> hotkey;
};

struct LegacyAutomationsConfig {
  std::vector<LegacyAutomation> automations;
};

// One current automation with a single step that does what the legacy one did. The step gets a
// fresh random identifier; its parameters are copied as they are, nothing checked.
Automation migrate_legacy(const LegacyAutomation& legacy);

}  // namespace automations

template <>
struct core::json::Variants<automations::LegacyActionType> {
  static constexpr std::array<std::string_view, 4> names = {"toggle_filter", "toggle_source", "switch_scene",
                                                            "send_chat"};
};

template <>
struct core::json::Record<automations::LegacyActionConfig> {
  using T = automations::LegacyActionConfig;
  static constexpr std::string_view name = "LegacyActionConfig";
  static constexpr auto fields = std::make_tuple(
      omitIfNone("scene_name", &T::scene_name), omitIfNone("source_name", &T::source_name),
      omitIfNone("filter_name", &T::filter_name), omitIfNone("enabled", &T::enabled),
      omitIfNone("duration_seconds", &T::duration_seconds), omitIfNone("chat_message", &T::chat_message));
};

template <>
struct core::json::Record<automations::LegacyAutomation> {
  using T = automations::LegacyAutomation;
  static constexpr std::string_view name = "LegacyAutomation";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("enabled", &T::enabled), field("name", &T::name),
                      field("action_type", &T::action_type), field("action_config", &T::action_config),
                      omitIfNone("hotkey", &T::hotkey));
};

template <>
struct core::json::Record<automations::LegacyAutomationsConfig> {
  using T = automations::LegacyAutomationsConfig;
  static constexpr std::string_view name = "LegacyAutomationsConfig";
  static constexpr auto fields = std::make_tuple(field("automations", &T::automations));
};
