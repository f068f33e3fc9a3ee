#pragma once
// Focus mode's side in the back end: the other programs' windows hidden behind the page's focus
// overlay and brought back when it closes. The page opens and closes the overlay itself; the
// application shell keeps its own focus state, told of a close by "focus-mode-ui-closed".
#include <QCoro/QCoroTask>

#include "shell/handle.h"
#include "features/task_list/state.h"
#include "core/result.h"

namespace task_list {

// The two window operations, with the commands' error texts; blocking (they talk to the X server).
core::Result<> hide_other_apps_internal();
core::Result<> restore_all_apps_internal();

// The commands. Each waits for the window operation off the event loop.
QCoro::Task<core::Result<>> hide_other_apps();
// Restores, then clears FOCUS_MODE_ACTIVE; a failed restore leaves the flag as it was.
QCoro::Task<core::Result<>> restore_all_apps(SharedState& state);
// Clears the flag and tells the shell ("focus-mode-ui-closed").
void notify_focus_mode_closed(app::Handle& handle, SharedState& state);
// Restores when the flag is set, else hides and brings the main window forward; answers the new
// flag. Two toggles run one after the other.
QCoro::Task<core::Result<bool>> toggle_focus_mode(app::Handle& handle, SharedState& state);
bool get_focus_mode_status(SharedState& state);

}  // namespace task_list
