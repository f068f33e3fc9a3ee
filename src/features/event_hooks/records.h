#pragma once
// The streamer's event hooks: a rule that runs one action when a Twitch event of one type passes
// its filter. event_hooks.json holds one EventHooksConfig; the same mapping reads the file and the
// page's `hook` argument and writes the file and the commands' results. Optional members without a
// value are left out when written; `event_filter` and `action_config` are always written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace event_hooks {

enum class EventType { Subscribe, Follow, Cheer, Raid, Redemption };

enum class ActionType { ToggleFilter, ToggleSource, SwitchScene, PlaySound, SendChat, RunAutomation };

// The names in log lines: an event type's JSON text ("raid"), an action's enumerator ("SendChat").
std::string_view log_name(EventType type);
std::string_view log_name(ActionType action);

// Conditions on the event; how they apply is the dispatch's.
struct EventFilter {
  std::optional<std::uint32_t> min_bits;
  std::optional<std::uint32_t> min_viewers;
  std::optional<std::string> reward_id;
  std::optional<std::string> reward_name;

  bool operator==(const EventFilter&) const = default;
};

// The action's parameters. Nothing ties them to the action's type.
struct ActionConfig {
  std::optional<std::string> source_name;
  std::optional<std::string> filter_name;
  std::optional<std::string> scene_name;
  std::optional<bool> enabled;  // the state a toggle sets, not the hook's own switch
  std::optional<std::uint32_t> duration_seconds;
  std::optional<std::string> chat_message;
  std::optional<std::string> automation_id;

  bool operator==(const ActionConfig&) const = default;
};

struct EventHook {
  std::string id;  // made by the page, compared byte for byte
  bool enabled = false;
  std::string name;
  EventType event_type = EventType::Subscribe;
  EventFilter event_filter;  // missing: no conditions; never null
  ActionType action_type = ActionType::SendChat;
  ActionConfig action_config;  // missing: nothing set; never null

  bool operator==(const EventHook&) const = default;
};

// In the order the hooks were first saved, which is the order the dispatch walks.
struct EventHooksConfig {
  std::vector<EventHook> hooks;

  bool operator==(const EventHooksConfig&) const = default;
};

}  // namespace event_hooks

template <>
struct core::json::Variants<event_hooks::EventType> {
  static constexpr std::array<std::string_view, 5> names = {"subscribe", "follow", "cheer", "raid", "redemption"};
};

template <>
struct core::json::Variants<event_hooks::ActionType> {
  static constexpr std::array<std::string_view, 6> names = {"toggle_filter", "toggle_source", "switch_scene",
                                                            "play_sound",    "send_chat",     "run_automation"};
};

template <>
struct core::json::Record<event_hooks::EventFilter> {
  using T = event_hooks::EventFilter;
  static constexpr std::string_view name = "EventFilter";
  static constexpr auto fields =
      std::make_tuple(omitIfNone("min_bits", &T::min_bits), omitIfNone("min_viewers", &T::min_viewers),
                      omitIfNone("reward_id", &T::reward_id), omitIfNone("reward_name", &T::reward_name));
};

template <>
struct core::json::Record<event_hooks::ActionConfig> {
  using T = event_hooks::ActionConfig;
  static constexpr std::string_view name = "ActionConfig";
  static constexpr auto fields =
      std::make_tuple(omitIfNone("source_name", &T::source_name), omitIfNone("filter_name", &T::filter_name),
                      omitIfNone("scene_name", &T::scene_name), omitIfNone("enabled", &T::enabled),
                      omitIfNone("duration_seconds", &T::duration_seconds),
                      omitIfNone("chat_message", &T::chat_message), omitIfNone("automation_id", &T::automation_id));
};

template <>
struct core::json::Record<event_hooks::EventHook> {
  using T = event_hooks::EventHook;
  static constexpr std::string_view name = "EventHook";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("enabled", &T::enabled), field("name", &T::name),
                      field("event_type", &T::event_type), withDefault("event_filter", &T::event_filter),
                      field("action_type", &T::action_type), withDefault("action_config", &T::action_config));
};

template <>
struct core::json::Record<event_hooks::EventHooksConfig> {
  using T = event_hooks::EventHooksConfig;
  static constexpr std::string_view name = "EventHooksConfig";
  static constexpr auto fields = std::make_tuple(field("hooks", &T::hooks));
};
