/*
 * Serves the task-list settings and builds the overlay's view from them and the projects. Reads
 * and writes run off the event loop; saves also take turns through settings_turns, so the file
 * ends with the latest settings.
 */
#include "features/task_list/overlay.h"

#include <algorithm>
#include <utility>

#include "core/logging.h"
#include "core/off_thread.h"

namespace task_list {
namespace {

auto logger() { return core::log("task_list"); }

// The pointer leads into data and holds only while TASK_DATA is locked. A selected id that matches
// no project gives null, without falling back to the first open one.
const Project* shownProject(const TaskData& data, const std::optional<std::string>& selected) {
  auto it = std::find_if(data.projects.begin(), data.projects.end(),
                         [&](const Project& p) { return selected ? p.id == *selected : !p.archived; });
  return it == data.projects.end() ? nullptr : &*it;
}

ProjectOverview overviewOf(const Project& project, bool showCompleted) {
  ProjectOverview view{project.id, project.name, project.color, 0, 0, project.tasks.size(), {}};
  for (const auto& task : project.tasks) {
    // Counted whether or not the task is listed: with 3 tasks, 1 done and completed ones hidden,
    // the view lists 2 but reports 1 of 3.
    if (task.completed) ++view.completed_count;
    if (showCompleted || !task.completed) view.tasks.push_back(task);
  }
  // In 32-bit arithmetic throughout: 1 of 3 done is 33.333336.
  if (view.total_count > 0)
    view.progress = static_cast<float>(view.completed_count) / static_cast<float>(view.total_count) * 100.0f;
  return view;
}

}  // namespace

QCoro::Task<TaskListSettings> get_task_settings(SharedState& state) {
  auto task = core::offThread([&state] { return state.TASK_SETTINGS.snapshot(); });
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> save_task_settings(TaskListSettings settings, SharedState& state) {
  auto task = core::offThreadInTurn(state.settings_turns, [&state, settings = std::move(settings)]() -> core::Result<> {
    // The lock is released before the file is written, so readers do not wait for the disk.
    state.TASK_SETTINGS.with([&](TaskListSettings& live) { live = settings; });
    if (auto saved = settings.save(); !saved) return saved;
    logger()->info("[TaskList] Settings saved");
    return {};
  });
  co_return co_await std::move(task);
}

OverlayData build_task_overlay_data(SharedState& state) {
  // The data stays locked until the view is copied, because project points into it.
  return state.TASK_DATA.with([&](const TaskData& data) {
    return state.TASK_SETTINGS.with([&](const TaskListSettings& settings) {
      const Project* project = shownProject(data, settings.overlay_selected_project_id);
      OverlayData overlay{std::nullopt, settings};
      if (project) overlay.selected_project = overviewOf(*project, settings.show_completed_tasks);
      return overlay;
    });
  });
}

QCoro::Task<OverlayData> get_task_overlay_data(SharedState& state) {
  auto task = core::offThread([&state] { return build_task_overlay_data(state); });
  co_return co_await std::move(task);
}

}  // namespace task_list
