#pragma once
// The task-list settings, which the page edits and sends back whole, and the tasks overlay's data
// built from them and the projects.
#include <QCoro/QCoroTask>

#include "features/task_list/records.h"
#include "features/task_list/state.h"
#include "core/result.h"

namespace task_list {

QCoro::Task<TaskListSettings> get_task_settings(SharedState& state);
// Replaces the settings whole, then writes "task_settings.json"; a failed write is answered and
// the new values stay in force.
QCoro::Task<core::Result<>> save_task_settings(TaskListSettings settings, SharedState& state);

// The project the overlay shows (the selected one, archived or not; without a selection the first
// one not archived) with its progress, and the settings. Takes TASK_DATA, then TASK_SETTINGS. Any
// thread; the first touch of either record reads its file, so the event loop uses the command.
OverlayData build_task_overlay_data(SharedState& state);
// The command: the same, off the event loop.
QCoro::Task<OverlayData> get_task_overlay_data(SharedState& state);

}  // namespace task_list
