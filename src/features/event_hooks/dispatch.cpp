/*
 * Turns one event into the actions of the hooks that ask for it. The two fire_for_ functions pack
 * what the router hands them into an EventData and start a separate task; there
 * trigger_event_hooks loads the hooks, puts each to matches and awaits execute_action for those
 * that pass. OBS work goes through run_obs, chat lines and automations to their own modules.
 * test_event_hook skips matches and goes straight to execute_action. No state is kept here between
 * events.
 */
#include "features/event_hooks/dispatch.h"

#include <chrono>
#include <utility>

#include "features/automations/runner.h"
#include "features/event_hooks/store.h"
#include "features/obs/actions.h"
#include "features/twitch_chat/send.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace event_hooks {
namespace {

auto logger() { return core::log("event_hooks"); }

// The search resumes behind the inserted name, so a name that itself contains "{user}" is not
// expanded again and the loop ends. With "Hi {user}, {user}!" and "Ann", the first match at 3
// gives "Hi Ann, {user}!", the search goes on from 6 and finds the second at 8.
std::string replace_user(std::string text, const std::string& user_name) {
  static constexpr std::string_view placeholder = "{user}";
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + user_name.size()))
    text.replace(at, placeholder.size(), user_name);
  return text;
}

// Gives "Some(5)" for 5 and "None" for no value.
std::string debug_form(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

using obs::required;

// A hook's OBS action, with the hook's texts: a toggled source checks its source first, a switch
// without a scene does nothing, and a scene on air that cannot be read only means no return.
QCoro::Task<core::Result<>> run_obs(obs::Session& session, obs::Action action) {
  auto running = obs::run_action(
      session, std::move(action),
      obs::ActionWording{
          .no_scene_to_switch = std::nullopt,
          .no_scene_for_source = "No scene name configured for source toggle",
          .source_checked_first = true,
          .scene_return = obs::SceneReturn::IfRead,
          .log_area = "event_hooks",
          .scene_not_read = "[EventHooks] Current scene not read, no return: {}",
          .return_failed = "[EventHooks] Failed to return to scene: {}",
          .announce =
              [](const obs::Action& checked) {
                // Other kinds return before the names are dereferenced; for a source toggle both
                // names must be set by the time this is called.
                if (checked.kind != obs::ActionKind::ToggleSource) return;
                logger()->info("👁️ [EventHooks] Toggling source '{}' in scene '{}' to {} (duration: {}s)",
                               *checked.source_name, *checked.scene_name, checked.enabled ? "visible" : "hidden",
                               debug_form(checked.duration_seconds));
              },
      });
  co_return co_await std::move(running);
}

// A hook that leaves `enabled` out switches its target on. Names that are not set stay unset in
// the action.
obs::Action obs_action(obs::ActionKind kind, const ActionConfig& config) {
  return obs::Action{.kind = kind,
                     .scene_name = config.scene_name,
                     .source_name = config.source_name,
                     .filter_name = config.filter_name,
                     .enabled = config.enabled.value_or(true),
                     .duration_seconds = config.duration_seconds};
}

}  // namespace

bool matches(const EventHook& hook, const EventData& event) {
  const auto& filter = hook.event_filter;
  if (!hook.enabled || hook.event_type != event.event_type) return false;
  // A minimum is inclusive: with min_bits 100, a cheer of 100 passes and one of 99 does not. An
  // event without bits counts as 0, so it passes only a minimum of 0.
  if (filter.min_bits && event.bits.value_or(0) < *filter.min_bits) return false;
  if (filter.min_viewers && event.viewers.value_or(0) < *filter.min_viewers) return false;
  // An event without a reward id differs from any id set in the filter, so it fails here.
  if (filter.reward_id && event.reward_id != filter.reward_id) return false;
  return true;
}

// The hook and the name are taken by value because the coroutine may be suspended while its caller
// goes on; `config` refers into that own copy. `outlets.obs` is dereferenced for every action
// type, so it must be set even for a chat line.
QCoro::Task<core::Result<>> execute_action(Outlets outlets, EventHook hook, std::string user_name) {
  const ActionConfig& config = hook.action_config;
  obs::Session& session = *outlets.obs;
  switch (hook.action_type) {
    case ActionType::ToggleFilter: {
      auto toggling = run_obs(session, obs_action(obs::ActionKind::ToggleFilter, config));
      co_return co_await std::move(toggling);
    }
    case ActionType::ToggleSource: {
      auto toggling = run_obs(session, obs_action(obs::ActionKind::ToggleSource, config));
      co_return co_await std::move(toggling);
    }
    case ActionType::SwitchScene: {
      auto switching = run_obs(session, obs_action(obs::ActionKind::SwitchScene, config));
      co_return co_await std::move(switching);
    }
    case ActionType::PlaySound: {
      auto source = required(config.source_name, "No media source name configured");
      if (!source) co_return core::fail(std::move(source.error()));
      logger()->info("🔊 [EventHooks] Playing media source: {}", *source);
      // Any answer will do: OBS not knowing the input is not the hook's failure.
      auto requesting = run_obs(session, obs::Action{.kind = obs::ActionKind::Request,
                                                     .request_type = "TriggerMediaInputAction",
                                                     .request_data = core::json::Json{
                                                         {"inputName", *source},
                                                         {"mediaAction", "OBS_WEBSOCKET_MEDIA_INPUT_ACTION_RESTART"}}});
      co_return co_await std::move(requesting);
    }
    case ActionType::SendChat: {
      // A hook without a message succeeds and sends nothing, unlike a sound without a source or a
      // run without an id, which fail.
      if (!config.chat_message) co_return core::Result<>{};
      auto line = replace_user(*config.chat_message, user_name);
      logger()->info("[EventHooks] Sending chat: {}", line);
      auto sending = twitch_chat::send_chat_message(outlets.chat, std::move(line));
      // Whatever the send answers is not looked at: the action counts as done once the call has
      // finished.
      co_await std::move(sending);
      co_return core::Result<>{};
    }
    case ActionType::RunAutomation: {
      auto id = required(config.automation_id, "No automation ID configured");
      if (!id) co_return core::fail(std::move(id.error()));
      logger()->info("🤖 [EventHooks] Running automation: {}", *id);
      auto running = automations::run_automation_on(outlets, *id);
      co_return co_await std::move(running);
    }
  }
  // Every case above returns, so only a value outside the enumerators gets here.
  co_return core::fail("Unknown hook action");
}

QCoro::Task<core::Result<>> trigger_event_hooks(Outlets outlets, EventData event) {
  auto loading = get_event_hooks();
  auto config = co_await std::move(loading);
  if (!config) co_return core::fail(std::move(config.error()));
  // The loop walks the list loaded for this event, held in the coroutine's own frame. A hook saved
  // or deleted while an action is awaited therefore changes nothing until the next event.
  for (const auto& hook : config->hooks) {
    if (!matches(hook, event)) continue;
    logger()->info("🔗 [EventHooks] Triggering hook '{}' for {} event from {}", hook.name, log_name(event.event_type),
                   event.user_name);
    auto acting = execute_action(outlets, hook, event.user_name);
    if (auto done = co_await std::move(acting); !done)
      logger()->error("[EventHooks] Failed to execute action for hook '{}': {}", hook.name, done.error());
  }
  co_return core::Result<>{};
}

QCoro::Task<core::Result<std::string>> test_event_hook(std::string hookId, obs::SharedState& obs,
                                                       twitch_chat::SharedState& chat) {
  const auto outlets = automations::outlets_of(obs, chat);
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
  // A copy, so the hook's name is at hand for the log and the answer after the action has run.
  const EventHook hook = *found;
  logger()->info("🧪 [EventHooks] Testing hook '{}' (action: {})", hook.name, log_name(hook.action_type));
  auto acting = execute_action(outlets, hook, "TestUser");
  // Here the action's error goes back to the caller, whereas trigger_event_hooks only logs it.
  if (auto done = co_await std::move(acting); !done) co_return core::fail(std::move(done.error()));
  auto text = fmt::format("Hook '{}' executed successfully", hook.name);
  logger()->info("✅ [EventHooks] {}", text);
  co_return text;
}

namespace {

// One event's dispatch on a task of its own: its hooks act one after another as ever, while the
// EventSub reader goes on with the next event.
void startDispatch(Outlets outlets, EventData event, const char* failure, const char* what) {
  // The lambda captures nothing and takes all it needs as parameters, because parameters are moved
  // or copied into the coroutine's frame while captures would stay in the closure, a temporary
  // that is gone after this statement. `failure` is only a pointer, so it must outlive the task,
  // as the callers' string literals do; it is a format string with one placeholder, for the error.
  core::spawn(
      [](Outlets outlets, EventData event, const char* failure) -> QCoro::Task<> {
        auto triggering = trigger_event_hooks(std::move(outlets), std::move(event));
        if (auto done = co_await std::move(triggering); !done)
          core::log("eventsub")->error(fmt::runtime(failure), done.error());
      }(std::move(outlets), std::move(event), failure),
      what);
}

}  // namespace

QCoro::Task<> fire_for_unclaimed_redemption(Outlets outlets, std::string user_name, std::string reward_id,
                                            std::optional<std::string> user_input) {
  // Logged before the id is moved into the event below.
  core::log("eventsub")->debug("[EventSub] No config found for reward_id: {} (might be unmanaged reward)", reward_id);
  // Bits and viewers stay unset, so a redemption hook whose filter has a minimum above 0 does not
  // run.
  startDispatch(std::move(outlets),
                EventData{.event_type = EventType::Redemption,
                          .user_name = std::move(user_name),
                          .reward_id = std::move(reward_id),
                          .message = std::move(user_input)},
                "[EventSub] Failed to trigger event hooks for redemption: {}", "redemption hooks");
  // Nothing is awaited here; this statement is what makes the function a coroutine and so gives
  // the caller its Task.
  co_return;
}

// No reward id is set, so a raid hook with one in its filter does not run. A raid of 12 viewers
// passes min_viewers 10.
QCoro::Task<> fire_for_raid(Outlets outlets, std::string from_broadcaster_user_name, std::uint32_t viewers) {
  startDispatch(
      std::move(outlets),
      EventData{.event_type = EventType::Raid, .user_name = std::move(from_broadcaster_user_name), .viewers = viewers},
      "[EventSub] Failed to trigger event hooks for raid: {}", "raid hooks");
  co_return;
}

}  // namespace event_hooks
