/*
 * Decides which saved hooks an event sets off and carries out their actions in OBS, in chat or
 * through an automation. An event from EventSub is packed into an EventData and handed to a
 * spawned task, which loads the hooks, filters them with matches and awaits execute_action for one
 * after another. A hook's failure is logged and the next hook still runs. Testing a hook goes
 * straight to execute_action and hands the failure back to the caller instead.
 */
#include "commands/event_hooks/dispatch.h"

#include <chrono>
#include <utility>

#include "commands/automations/runner.h"
#include "commands/event_hooks/store.h"
#include "commands/obs/connection.h"
#include "commands/obs/filters.h"
#include "commands/obs/scene_items.h"
#include "commands/obs/scenes.h"
#include "commands/twitch_chat/send.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace event_hooks {
namespace {

auto logger() { return core::log("event_hooks"); }

// Replaces every placeholder and resumes the search behind the inserted name, so a name that
// itself contains the placeholder is not expanded again. With "Hi {user}!" and "Ann", the match is
// at 3 and the search goes on from 6, the exclamation mark.
std::string replace_user(std::string text, const std::string& user_name) {
  static constexpr std::string_view placeholder = "{user}";
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + user_name.size()))
    text.replace(at, placeholder.size(), user_name);
  return text;
}

// Formats an optional number for the log: 5 becomes "Some(5)" and an absent value "None".
std::string debug_form(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

// Unlike an automation's switch, a scene that cannot be read only means no return.
QCoro::Task<core::Result<>> timed_scene_switch(std::string scene, std::optional<std::uint32_t> duration) {
  // Stays empty when no duration is set or the scene could not be read; in both cases the switch
  // is permanent.
  std::optional<std::string> previous;
  if (duration) {
    // The scene must be read before the switch, because afterwards OBS would report the new one.
    auto reading = obs::get_current_scene_direct();
    if (auto current = co_await std::move(reading); current)
      previous = std::move(*current);
    else
      logger()->debug("[EventHooks] Current scene not read, no return: {}", current.error());
  }
  auto switching = obs::switch_scene_direct(scene);
  // A failed switch ends here, so no return is scheduled for a scene that was not left.
  if (auto switched = co_await std::move(switching); !switched) co_return switched;
  if (previous) {
    // The return runs as a task of its own, so the hook finishes without waiting out the duration.
    // The lambda takes its values as parameters rather than captures: parameters are kept in the
    // coroutine's frame, while captures would go with the lambda object.
    core::spawn(
        [](std::string back_to, std::uint32_t seconds) -> QCoro::Task<> {
          // A duration of 0 skips the pause but still switches back, unlike an absent duration,
          // which schedules no return.
          if (seconds > 0) {
            auto pause = core::clock().sleep(std::chrono::seconds(seconds));
            co_await std::move(pause);
          }
          auto switching = obs::switch_scene_direct(back_to);
          if (auto back = co_await std::move(switching); !back)
            logger()->error("[EventHooks] Failed to return to scene: {}", back.error());
        }(std::move(*previous), *duration),
        "hook scene return");
  }
  co_return core::Result<>{};
}

// Turns an unset option into a BadInput failure with the given text. An option set to an empty
// string counts as present.
core::Result<std::string> required(const std::optional<std::string>& value, const char* missing) {
  if (!value) return core::fail(core::ErrorKind::BadInput, missing);
  return *value;
}

}  // namespace

// A hook matches when it is enabled, has the event's type and passes each filter that is set; an
// unset filter lets everything through.
bool matches(const EventHook& hook, const EventData& event) {
  const auto& filter = hook.event_filter;
  if (!hook.enabled || hook.event_type != event.event_type) return false;
  // An event without bits counts as 0, so a minimum of 1 rejects it and a minimum of 0 does not.
  // The limit is inclusive: with a minimum of 100, 99 fails and 100 passes.
  if (filter.min_bits && event.bits.value_or(0) < *filter.min_bits) return false;
  if (filter.min_viewers && event.viewers.value_or(0) < *filter.min_viewers) return false;
  // Both sides are optionals, so an event with no reward id differs from a set filter and is
  // rejected.
  if (filter.reward_id && event.reward_id != filter.reward_id) return false;
  return true;
}

// Takes the hook by value because config refers into it across the awaits below; a reference to
// the caller's hook would tie this task to that hook's lifetime.
QCoro::Task<core::Result<>> execute_action(EventHook hook, std::string user_name) {
  const ActionConfig& config = hook.action_config;
  switch (hook.action_type) {
    case ActionType::ToggleFilter: {
      auto source = required(config.source_name, "No source name configured");
      if (!source) co_return core::fail(std::move(source.error()));
      auto filter = required(config.filter_name, "No filter name configured");
      if (!filter) co_return core::fail(std::move(filter.error()));
      auto toggling =
          obs::toggle_filter_with_duration(*source, *filter, config.enabled.value_or(true), config.duration_seconds);
      // An unset switch means on: the filter is enabled unless the hook says otherwise.
      co_return co_await std::move(toggling);
    }
    case ActionType::ToggleSource: {
      auto source = required(config.source_name, "No source name configured");
      if (!source) co_return core::fail(std::move(source.error()));
      auto scene = required(config.scene_name, "No scene name configured for source toggle");
      if (!scene) co_return core::fail(std::move(scene.error()));
      const bool visible = config.enabled.value_or(true);
      logger()->info("👁️ [EventHooks] Toggling source '{}' in scene '{}' to {} (duration: {}s)", *source, *scene,
                     visible ? "visible" : "hidden", debug_form(config.duration_seconds));
      auto toggling = obs::toggle_source_with_duration(*scene, *source, visible, config.duration_seconds);
      co_return co_await std::move(toggling);
    }
    case ActionType::SwitchScene: {
      // A missing scene counts as nothing to do and succeeds, whereas the filter, source, sound
      // and automation actions fail on a missing setting.
      if (!config.scene_name) co_return core::Result<>{};
      auto switching = timed_scene_switch(*config.scene_name, config.duration_seconds);
      co_return co_await std::move(switching);
    }
    case ActionType::PlaySound: {
      auto source = required(config.source_name, "No media source name configured");
      if (!source) co_return core::fail(std::move(source.error()));
      logger()->info("🔊 [EventHooks] Playing media source: {}", *source);
      auto requesting = obs::send_obs_request_with_response(
          "TriggerMediaInputAction",
          core::json::Json{{"inputName", *source}, {"mediaAction", "OBS_WEBSOCKET_MEDIA_INPUT_ACTION_RESTART"}});
      // Any answer will do: OBS not knowing the input is not the hook's failure.
      if (auto answer = co_await std::move(requesting); !answer) co_return core::fail(std::move(answer.error()));
      co_return core::Result<>{};
    }
    case ActionType::SendChat: {
      // As with the scene switch, a hook without a message succeeds without sending.
      if (!config.chat_message) co_return core::Result<>{};
      auto line = replace_user(*config.chat_message, user_name);
      logger()->info("[EventHooks] Sending chat: {}", line);
      auto sending = twitch_chat::send_chat_message(std::move(line));
      co_await std::move(sending);
      co_return core::Result<>{};
    }
    case ActionType::RunAutomation: {
      auto id = required(config.automation_id, "No automation ID configured");
      if (!id) co_return core::fail(std::move(id.error()));
      logger()->info("🤖 [EventHooks] Running automation: {}", *id);
      auto running = automations::run_automation(*id);
      co_return co_await std::move(running);
    }
  }
  // Each case above returns by itself, so this is reached only with a value outside the listed
  // actions.
  co_return core::fail("Unknown hook action");
}

// Fails only when the hooks cannot be loaded. The list is read again for each event, so a saved
// change applies from the next one.
QCoro::Task<core::Result<>> trigger_event_hooks(EventData event) {
  auto loading = get_event_hooks();
  auto config = co_await std::move(loading);
  if (!config) co_return core::fail(std::move(config.error()));
  for (const auto& hook : config->hooks) {
    if (!matches(hook, event)) continue;
    logger()->info("🔗 [EventHooks] Triggering hook '{}' for {} event from {}", hook.name, log_name(event.event_type),
                   event.user_name);
    // Each action is awaited before the next hook is looked at, which keeps the actions in the
    // order of the file. A timed scene return is the exception, since it runs on its own task.
    auto acting = execute_action(hook, event.user_name);
    if (auto done = co_await std::move(acting); !done)
      logger()->error("[EventHooks] Failed to execute action for hook '{}': {}", hook.name, done.error());
  }
  co_return core::Result<>{};
}

// Runs the first hook with this id without calling matches, so a disabled hook or one with unmet
// filters can be tried too.
QCoro::Task<core::Result<std::string>> test_event_hook(std::string hookId) {
  auto loading = get_event_hooks();
  auto config = co_await std::move(loading);
  if (!config) co_return core::fail(std::move(config.error()));
  const EventHook* found = nullptr;
  for (const auto& hook : config->hooks) {
    if (hook.id == hookId) {
      found = &hook;
      break;
    }
  }
  if (!found) co_return core::fail(core::ErrorKind::NotFound, "Hook not found");
  const EventHook hook = *found;
  logger()->info("🧪 [EventHooks] Testing hook '{}' (action: {})", hook.name, log_name(hook.action_type));
  // This fixed name stands in for the viewer and is what the placeholder in a chat message
  // becomes.
  auto acting = execute_action(hook, "TestUser");
  if (auto done = co_await std::move(acting); !done) co_return core::fail(std::move(done.error()));
  auto text = fmt::format("Hook '{}' executed successfully", hook.name);
  logger()->info("✅ [EventHooks] {}", text);
  co_return text;
}

namespace {

// One event's dispatch on a task of its own: its hooks act one after another as ever, while the
// EventSub reader goes on with the next event.
void startDispatch(EventData event, const char* failure, const char* what) {
  // The event is moved into the task's own parameter, so it outlives this call. The two texts are
  // passed as bare pointers and must stay valid as long as the task; the callers pass string
  // literals. The failure text is also a format string with one place for the error.
  core::spawn(
      [](EventData event, const char* failure) -> QCoro::Task<> {
        auto triggering = trigger_event_hooks(std::move(event));
        if (auto done = co_await std::move(triggering); !done)
          core::log("eventsub")->error(fmt::runtime(failure), done.error());
      }(std::move(event), failure),
      what);
}

}  // namespace

QCoro::Task<> fire_for_unclaimed_redemption(std::string user_name, std::string reward_id,
                                            std::optional<std::string> user_input) {
  // Logged before the next statement moves the id away.
  core::log("eventsub")->debug("[EventSub] No config found for reward_id: {} (might be unmanaged reward)", reward_id);
  // Bits and viewers stay unset, so matches takes them as 0 and a hook with a minimum of 1 for
  // either does not fire.
  startDispatch(EventData{.event_type = EventType::Redemption,
                          .user_name = std::move(user_name),
                          .reward_id = std::move(reward_id),
                          .message = std::move(user_input)},
                "[EventSub] Failed to trigger event hooks for redemption: {}", "redemption hooks");
  co_return;
}

QCoro::Task<> fire_for_raid(std::string from_broadcaster_user_name, std::uint32_t viewers) {
  // Carries the viewer count for the minimum-viewers filter: a raid of 25 sets off a hook with a
  // minimum of 20 but not one with 30.
  startDispatch(EventData{.event_type = EventType::Raid,
                          .user_name = std::move(from_broadcaster_user_name),
                          .viewers = viewers},
                "[EventSub] Failed to trigger event hooks for raid: {}", "raid hooks");
  co_return;
}

}  // namespace event_hooks
