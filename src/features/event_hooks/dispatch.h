#pragma once
// Making the event hooks act: an event from Twitch runs the action of every hook that is switched
// on, listens to its type and whose filter it passes, one after another in file order; a failing
// action is logged and the next hook still runs. The hooks file is read afresh for every event and
// every test.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "features/automations/runner.h"
#include "features/event_hooks/records.h"
#include "core/result.h"

namespace event_hooks {

// One event, made by its caller; never stored.
struct EventData {
  EventType event_type = EventType::Redemption;
  std::string user_name;  // what "{user}" becomes
  std::optional<std::string> reward_id;
  std::optional<std::string> message;  // what the viewer typed; no action reads it yet
  std::optional<std::uint32_t> bits;
  std::optional<std::uint32_t> viewers;
};

// Whether a hook runs for the event (an absent count is taken as 0).
bool matches(const EventHook& hook, const EventData& event);

// What the hooks' actions act on: the same as an automation's, which a hook may run.
using automations::Outlets;

// Fails only when the hooks file cannot be read; failing actions are logged.
QCoro::Task<core::Result<>> trigger_event_hooks(Outlets outlets, EventData event);

// Runs one hook's action, with "{user}" in a chat line replaced by `user_name`.
QCoro::Task<core::Result<>> execute_action(Outlets outlets, EventHook hook, std::string user_name);

// Command: runs the hook's action at once as "TestUser", whether the hook is on or not, and
// answers "Hook '{name}' executed successfully".
QCoro::Task<core::Result<std::string>> test_event_hook(std::string hookId, obs::SharedState& obs,
                                                       twitch_chat::SharedState& chat);

// The two calls of the EventSub handler: a redemption nothing else claimed, and an incoming raid.
// Each starts the event's dispatch on a task of its own and returns at once, so hook actions
// (automation runs and their pauses included) never hold up the next event; the hooks of one
// event still act one after another. A failed dispatch is logged there and never fails the caller.
QCoro::Task<> fire_for_unclaimed_redemption(Outlets outlets, std::string user_name, std::string reward_id,
                                            std::optional<std::string> user_input);
QCoro::Task<> fire_for_raid(Outlets outlets, std::string from_broadcaster_user_name, std::uint32_t viewers);

}  // namespace event_hooks
