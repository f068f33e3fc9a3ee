/*
 * Edits the projects and quick tasks held in TASK_DATA. Each command except get_task_data wraps
 * its edit in a lambda and hands it to change, which applies it under the lock, saves a copy and
 * logs the line the edit wrote. Lookups return pointers into the locked record, so they are used
 * inside the lambda and the results leave it as copies. An edit reports a missing project or task
 * by failing, and that stops the save.
 */
#include "features/task_list/projects.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "core/logging.h"
#include "core/off_thread.h"
#include "core/stamps.h"

namespace task_list {
namespace {

using core::Result;

auto logger() { return core::log("task_list"); }

auto projectNotFound() { return core::fail(core::ErrorKind::NotFound, "Project not found"); }
auto taskNotFound() { return core::fail(core::ErrorKind::NotFound, "Task not found"); }

// One change in its turn, off the event loop: `edit` changes the record under its lock and names
// the line to log; a copy of what it left is then written whole, and the line logged once the
// write succeeded. An edit that fails changes and writes nothing.
template <class T, class Edit>
QCoro::Task<Result<T>> change(SharedState& state, Edit edit) {
  // The turn covers both the edit and its save. Without it, two changes could write their copies
  // in the opposite order and leave the older one in the file.
  auto task = core::offThreadInTurn(state.data_turns, [&state, edit = std::move(edit)]() mutable -> Result<T> {
    std::string line;
    std::optional<TaskData> changed;
    Result<T> result = state.TASK_DATA.with([&](TaskData& data) {
      Result<T> edited = edit(data, line);
      // Copied under the lock so that the write below can run without it. Readers then wait for
      // the edit but not for the disk.
      if (edited) changed = data;
      return edited;
    });
    // Must come before the save: after a failed edit, changed is empty and may not be
    // dereferenced.
    if (!result) return result;
    // A failed save is answered as an error, but the edit stays in memory, and the next change
    // that saves writes it too, since the whole record is written.
    if (auto saved = changed->save(); !saved) return core::fail(saved.error());
    logger()->info("{}", line);
    return result;
  });
  co_return co_await std::move(task);
}

// The pointer is invalid once the list grows, shrinks or is reordered, so use it before any such
// change.
template <class T>
T* findFirst(std::vector<T>& list, const std::string& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& item) { return item.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// The tasks of the project with the id, or the quick tasks without one.
Result<std::vector<Task>*> tasksOf(TaskData& data, const std::optional<std::string>& project_id) {
  // Only an absent id means the quick tasks; an empty string is looked up like any other project
  // id.
  if (!project_id) return &data.quick_tasks;
  Project* project = findFirst(data.projects, *project_id);
  if (!project) return projectNotFound();
  return &project->tasks;
}

// The project is resolved first, so an unknown project is reported as such even if the task id is
// unknown too.
Result<Task*> findTask(TaskData& data, const std::optional<std::string>& project_id, const std::string& task_id) {
  auto tasks = tasksOf(data, project_id);
  if (!tasks) return core::fail(tasks.error());
  Task* task = findFirst(**tasks, task_id);
  if (!task) return taskNotFound();
  return task;
}

// The named records first, in the order named, each id taking the first record with it not taken
// yet; then every record not taken, in its order. Nothing is lost or doubled, whatever the list.
template <class T>
void reorder(std::vector<T>& list, const std::vector<std::string>& ids) {
  std::vector<T> ordered;
  ordered.reserve(list.size());
  std::vector<bool> taken(list.size(), false);
  for (const auto& id : ids) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      // taken is tested first because a taken record has been moved from and its id can no longer
      // be relied on. With the list A, B, C and the ids C, X, C, A, the result is C, A, B: X
      // matches nothing, the second C finds its record taken, and B follows at the end.
      if (taken[i] || list[i].id != id) continue;
      taken[i] = true;
      ordered.push_back(std::move(list[i]));
      break;
    }
  }
  // Picks up what the ids left out, for instance a record added after the page made its list.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!taken[i]) ordered.push_back(std::move(list[i]));
  list = std::move(ordered);
}

}  // namespace

QCoro::Task<TaskData> get_task_data(SharedState& state) {
  // Works on a copy, so the caller can read it without holding the lock.
  auto task = core::offThread([&state] { return state.TASK_DATA.snapshot(); });
  co_return co_await std::move(task);
}

QCoro::Task<Result<Project>> create_project(std::string name, std::string color, std::optional<std::string> description,
                                            SharedState& state) {
  // The id and creation time are fixed at the call, not when the change gets its turn.
  Project project = Project::make(std::move(name), std::move(color));
  project.description = std::move(description);
  // This function is no coroutine and returns at once, so the edit owns its values by move;
  // references to the parameters would dangle.
  return change<Project>(state, [project = std::move(project)](TaskData& data, std::string& line) -> Result<Project> {
    data.projects.push_back(project);
    line = fmt::format("[TaskList] Created project: {}", project.name);
    return project;
  });
}

QCoro::Task<Result<>> delete_project(std::string project_id, SharedState& state) {
  return change<void>(state, [project_id = std::move(project_id)](TaskData& data, std::string& line) -> Result<> {
    // Removes the project together with the tasks stored in it. A count of 0 means that no project
    // had the id, and nothing is written.
    if (std::erase_if(data.projects, [&](const Project& p) { return p.id == project_id; }) == 0)
      return projectNotFound();
    line = fmt::format("[TaskList] Deleted project: {}", project_id);
    return {};
  });
}

QCoro::Task<Result<Project>> update_project(std::string project_id, std::optional<std::string> name,
                                            std::optional<std::string> description, std::optional<std::string> color,
                                            SharedState& state) {
  return change<Project>(
      state,
      [project_id = std::move(project_id), name = std::move(name), description = std::move(description),
       color = std::move(color)](TaskData& data, std::string& line) -> Result<Project> {
        Project* project = findFirst(data.projects, project_id);
        if (!project) return projectNotFound();
        // An absent value leaves its field as it was. A description can therefore be replaced,
        // even by an empty text, but not set back to null here.
        if (name) project->name = *name;
        if (description) project->description = *description;
        if (color) project->color = *color;
        // Built after the assignments, so the log shows the new name.
        line = fmt::format("[TaskList] Updated project: {}", project->name);
        return *project;
      });
}

QCoro::Task<Result<Project>> archive_project(std::string project_id, bool archived, SharedState& state) {
  return change<Project>(
      state, [project_id = std::move(project_id), archived](TaskData& data, std::string& line) -> Result<Project> {
        Project* project = findFirst(data.projects, project_id);
        if (!project) return projectNotFound();
        // Sets the given value rather than flipping it, so repeating the call gives the same
        // result. The tasks stay in the project.
        project->archived = archived;
        line = fmt::format("[TaskList] {} project: {}", archived ? "Archived" : "Unarchived", project->name);
        return *project;
      });
}

QCoro::Task<Result<>> reorder_projects(std::vector<std::string> project_ids, SharedState& state) {
  return change<void>(state, [project_ids = std::move(project_ids)](TaskData& data, std::string& line) -> Result<> {
    // Unknown ids are ignored and unnamed projects move to the end, so this edit cannot fail and
    // the file is written even if the order is unchanged.
    reorder(data.projects, project_ids);
    line = "[TaskList] Reordered projects";
    return {};
  });
}

QCoro::Task<Result<Task>> add_task_to_project(std::string project_id, std::string title, SharedState& state) {
  // Task::make runs while the capture is built, so the task has its id and creation time before it
  // waits for its turn.
  return change<Task>(state,
                      [project_id = std::move(project_id), task = Task::make(std::move(title))](
                          TaskData& data, std::string& line) -> Result<Task> {
                        Project* project = findFirst(data.projects, project_id);
                        if (!project) return projectNotFound();
                        // Stores a copy; the captured task is then returned, so the caller learns
                        // the new id.
                        project->tasks.push_back(task);
                        line = fmt::format("[TaskList] Added task to project: {}", task.title);
                        return task;
                      });
}

QCoro::Task<Result<Task>> add_quick_task(std::string title, SharedState& state) {
  return change<Task>(state, [task = Task::make(std::move(title))](TaskData& data, std::string& line) -> Result<Task> {
    data.quick_tasks.push_back(task);
    line = fmt::format("[TaskList] Added quick task: {}", task.title);
    return task;
  });
}

QCoro::Task<Result<Task>> toggle_task(std::optional<std::string> project_id, std::string task_id, SharedState& state) {
  return change<Task>(state,
                      [project_id = std::move(project_id), task_id = std::move(task_id)](
                          TaskData& data, std::string& line) -> Result<Task> {
                        auto task = findTask(data, project_id, task_id);
                        // The error is wrapped anew because the lookup's result holds a pointer
                        // while this edit answers with a Task.
                        if (!task) return core::fail(task.error());
                        Task& t = **task;
                        t.completed = !t.completed;
                        // Set on completion and cleared on reopening, so a reopened task keeps no
                        // old time and a task completed again gets a new one.
                        t.completed_at =
                            t.completed ? std::optional(core::rfc3339(std::chrono::system_clock::now())) : std::nullopt;
                        line = fmt::format("[TaskList] Toggled task: {} -> {}", t.title, t.completed);
                        // Returns a copy made while the record is still locked.
                        return t;
                      });
}

QCoro::Task<Result<Task>> update_task(std::optional<std::string> project_id, std::string task_id, std::string title,
                                      SharedState& state) {
  return change<Task>(state,
                      [project_id = std::move(project_id), task_id = std::move(task_id), title = std::move(title)](
                          TaskData& data, std::string& line) -> Result<Task> {
                        auto task = findTask(data, project_id, task_id);
                        if (!task) return core::fail(task.error());
                        (*task)->title = title;
                        line = fmt::format("[TaskList] Updated task: {}", title);
                        return **task;
                      });
}

QCoro::Task<Result<>> delete_task(std::optional<std::string> project_id, std::string task_id, SharedState& state) {
  return change<void>(state,
                      [project_id = std::move(project_id), task_id = std::move(task_id)](
                          TaskData& data, std::string& line) -> Result<> {
                        // Takes the list rather than the task, because erasing needs the
                        // container. An absent project id deletes from the quick tasks.
                        auto tasks = tasksOf(data, project_id);
                        if (!tasks) return core::fail(tasks.error());
                        if (std::erase_if(**tasks, [&](const Task& t) { return t.id == task_id; }) == 0)
                          return taskNotFound();
                        line = fmt::format("[TaskList] Deleted task: {}", task_id);
                        return {};
                      });
}

QCoro::Task<Result<>> reorder_tasks(std::optional<std::string> project_id, std::vector<std::string> task_ids,
                                    SharedState& state) {
  return change<void>(state,
                      [project_id = std::move(project_id), task_ids = std::move(task_ids)](
                          TaskData& data, std::string& line) -> Result<> {
                        // An unknown project fails the call, while unknown task ids are passed
                        // over by reorder. Tasks move within this one list, not between projects.
                        auto tasks = tasksOf(data, project_id);
                        if (!tasks) return core::fail(tasks.error());
                        reorder(**tasks, task_ids);
                        line = "[TaskList] Reordered tasks";
                        return {};
                      });
}

}  // namespace task_list
