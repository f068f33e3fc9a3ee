#pragma once
// The page's commands on the projects and tasks. Each change is made in memory and then the whole
// record is written to "tasks.json" before the command answers; a failed write is answered, and
// the change stays in memory until the next save writes it. Ids are matched byte for byte, the
// first match winning. A command without a project id works on the quick tasks.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "features/task_list/records.h"
#include "features/task_list/state.h"
#include "core/result.h"

namespace task_list {

QCoro::Task<TaskData> get_task_data(SharedState& state);

QCoro::Task<core::Result<Project>> create_project(std::string name, std::string color,
                                                  std::optional<std::string> description, SharedState& state);
QCoro::Task<core::Result<>> delete_project(std::string project_id, SharedState& state);
// Each value given replaces its field; a description cannot be cleared.
QCoro::Task<core::Result<Project>> update_project(std::string project_id, std::optional<std::string> name,
                                                  std::optional<std::string> description,
                                                  std::optional<std::string> color, SharedState& state);
QCoro::Task<core::Result<Project>> archive_project(std::string project_id, bool archived, SharedState& state);
// The named projects first, in the order named, then the others in their order.
QCoro::Task<core::Result<>> reorder_projects(std::vector<std::string> project_ids, SharedState& state);

QCoro::Task<core::Result<Task>> add_task_to_project(std::string project_id, std::string title, SharedState& state);
QCoro::Task<core::Result<Task>> add_quick_task(std::string title, SharedState& state);
QCoro::Task<core::Result<Task>> toggle_task(std::optional<std::string> project_id, std::string task_id,
                                            SharedState& state);
QCoro::Task<core::Result<Task>> update_task(std::optional<std::string> project_id, std::string task_id,
                                            std::string title, SharedState& state);
QCoro::Task<core::Result<>> delete_task(std::optional<std::string> project_id, std::string task_id, SharedState& state);
// Like reorder_projects: a task left out keeps its place after the named ones, and none is lost.
QCoro::Task<core::Result<>> reorder_tasks(std::optional<std::string> project_id, std::vector<std::string> task_ids,
                                          SharedState& state);

}  // namespace task_list
