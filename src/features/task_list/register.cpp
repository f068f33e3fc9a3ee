// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/task_list/focus.h"
#include "features/task_list/overlay.h"
#include "features/task_list/projects.h"

namespace task_list {

// Binds each command name to its function at compile time through the template argument. The keys
// name the page's arguments only: the trailing SharedState parameter has none, so a function
// taking nothing else gets an empty list. The functions of projects.h return a QCoro task and are
// registered as async.
void registerCommands(commands::Registry& r) {
  // Task list: projects and their tasks, the quick tasks, and the settings of the screen and the
  // tasks overlay
  r.async<&task_list::get_task_data>("get_task_data", {});
  r.async<&task_list::create_project>("create_project", {"name", "color", "description"});
  r.async<&task_list::delete_project>("delete_project", {"projectId"});
  // The description comes before the color here, the reverse of create_project. Each key list
  // follows its own function's parameters, and swapped keys would still compile.
  r.async<&task_list::update_project>("update_project", {"projectId", "name", "description", "color"});
  r.async<&task_list::archive_project>("archive_project", {"projectId", "archived"});
  r.async<&task_list::reorder_projects>("reorder_projects", {"projectIds"});
  r.async<&task_list::add_task_to_project>("add_task_to_project", {"projectId", "title"});
  r.async<&task_list::add_quick_task>("add_quick_task", {"title"});
  // The project id is optional from here to reorder_tasks; without it the command works on the
  // quick tasks.
  r.async<&task_list::toggle_task>("toggle_task", {"projectId", "taskId"});
  r.async<&task_list::update_task>("update_task", {"projectId", "taskId", "title"});
  r.async<&task_list::delete_task>("delete_task", {"projectId", "taskId"});
  r.async<&task_list::reorder_tasks>("reorder_tasks", {"projectId", "taskIds"});
  r.async<&task_list::get_task_settings>("get_task_settings", {});
  r.async<&task_list::save_task_settings>("save_task_settings", {"settings"});
  r.async<&task_list::get_task_overlay_data>("get_task_overlay_data", {});
  r.async<&task_list::hide_other_apps>("hide_other_apps", {});
  r.async<&task_list::restore_all_apps>("restore_all_apps", {});
  r.sync<&task_list::notify_focus_mode_closed>("notify_focus_mode_closed", {});
  r.async<&task_list::toggle_focus_mode>("toggle_focus_mode", {});
  r.sync<&task_list::get_focus_mode_status>("get_focus_mode_status", {});
}

}  // namespace task_list
