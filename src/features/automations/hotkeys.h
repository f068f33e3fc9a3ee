#pragma once
// One global key chord per automation. A press only announces the automation to the page with
// "automation-hotkey-triggered" (payload: its id); the Automations screen, while it is shown,
// answers with run_automation, so a press elsewhere runs nothing.
#include <QCoro/QCoroTask>

#include <map>
#include <string>

#include "features/automations/state.h"
#include "core/result.h"

namespace app {
struct Handle;
}
namespace whisper {
struct State;
}

namespace automations {

// Automation id → the chord the system accepted for it; empty at start, never saved.
// Drops the automation's earlier chord first (that failure is answered and nothing new is
// registered), then grabs the new one. Fails with "Failed to parse hotkey: {}" or "Failed to
// register automation shortcut: {}"; the earlier chord is gone either way. A press also ends the
// dictation session of `speech`, while that record lives.
core::Result<> register_automation_shortcut(app::Handle& handle, State& state, whisper::State& speech,
                                            std::string automationId, std::string hotkey);

// Nothing registered for the id is no error. Fails with "Failed to unregister automation shortcut:
// {}", the chord then no longer recorded all the same.
core::Result<> unregister_automation_shortcut(app::Handle& handle, State& state, std::string automationId);

// Registers the hotkey of every enabled automation that has one, in file order; a chord that
// fails is logged and skipped. Chords of automations since disabled or removed stay as they are.
// Fails only when automations.json cannot be loaded (nothing is registered then).
QCoro::Task<core::Result<>> sync_automation_shortcuts(app::Handle& handle, State& state, whisper::State& speech);

}  // namespace automations
