#pragma once
// The automations the streamer builds: a named, ordered list of steps, each one action against
// OBS, the lights or chat, or a pause. automations.json holds one AutomationsConfig; the same
// mapping reads the file and the page's `automation` argument and writes both the file and the
// commands' results. Optional members that are not set are left out when written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace automations {

// In this order; the JSON texts are those of the variant table below.
enum class StepActionType {
  SwitchScene,
  ToggleSource,
  ToggleFilter,
  ToggleRecording,
  ToggleDivede,
  ToggleMute,
  SaveReplayBuffer,
  SetLightColor,
  ToggleLight,
  SetLightBrightness,
  SendChat,
  Wait,
};

// The action's name in log lines ("SwitchScene").
std::string_view log_name(StepActionType action);

// A step's parameters; each action reads only its own.
struct StepConfig {
  std::optional<std::string> scene_name;
  std::optional<std::string> source_name;
  std::optional<std::string> filter_name;
  std::optional<bool> enabled;                    // the state to set: source visible, filter enabled, light on
  std::optional<std::uint32_t> duration_seconds;  // undone after this long; not set: it stays
  std::optional<std::string> chat_message;
  std::optional<std::string> input_name;
  std::optional<bool> muted;  // kept and written back; no action reads it
  std::optional<std::string> light_id;
  std::optional<std::uint16_t> hue;        // degrees
  std::optional<std::uint8_t> saturation;  // percent
  std::optional<std::uint8_t> brightness;  // percent
  std::optional<std::uint64_t> wait_ms;

  bool operator==(const StepConfig&) const = default;
};

struct AutomationStep {
  std::string id;
  StepActionType action_type = StepActionType::Wait;
  StepConfig config;                      // missing: nothing set; never null
  std::optional<std::uint64_t> delay_ms;  // a wait before the step runs

  bool operator==(const AutomationStep&) const = default;
};

struct Automation {
  std::string id;  // compared byte for byte
  bool enabled = false;
  std::string name;
  std::vector<AutomationStep> steps;
  std::optional<std::string> hotkey;

  bool operator==(const Automation&) const = default;
};

struct AutomationsConfig {
  std::vector<Automation> automations;

  bool operator==(const AutomationsConfig&) const = default;
};

}  // namespace automations

template <>
struct core::json::Variants<automations::StepActionType> {
  static constexpr std::array<std::string_view, 12> names = {
      "switch_scene",       "toggle_source",   "toggle_filter", "toggle_recording",     "toggle_divede", "toggle_mute",
      "save_replay_buffer", "set_light_color", "toggle_light",  "set_light_brightness", "send_chat",     "wait"};
};

template <>
struct core::json::Record<automations::StepConfig> {
  using T = automations::StepConfig;
  static constexpr std::string_view name = "StepConfig";
  static constexpr auto fields = std::make_tuple(
      omitIfNone("scene_name", &T::scene_name), omitIfNone("source_name", &T::source_name),
      omitIfNone("filter_name", &T::filter_name), omitIfNone("enabled", &T::enabled),
      omitIfNone("duration_seconds", &T::duration_seconds), omitIfNone("chat_message", &T::chat_message),
      omitIfNone("input_name", &T::input_name), omitIfNone("muted", &T::muted), omitIfNone("light_id", &T::light_id),
      omitIfNone("hue", &T::hue), omitIfNone("saturation", &T::saturation), omitIfNone("brightness", &T::brightness),
      omitIfNone("wait_ms", &T::wait_ms));
};

template <>
struct core::json::Record<automations::AutomationStep> {
  using T = automations::AutomationStep;
  static constexpr std::string_view name = "AutomationStep";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("action_type", &T::action_type), withDefault("config", &T::config),
                      omitIfNone("delay_ms", &T::delay_ms));
};

template <>
struct core::json::Record<automations::Automation> {
  using T = automations::Automation;
  static constexpr std::string_view name = "Automation";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("enabled", &T::enabled), field("name", &T::name),
                      field("steps", &T::steps), omitIfNone("hotkey", &T::hotkey));
};

template <>
struct core::json::Record<automations::AutomationsConfig> {
  using T = automations::AutomationsConfig;
  static constexpr std::string_view name = "AutomationsConfig";
  static constexpr auto fields = std::make_tuple(field("automations", &T::automations));
};
