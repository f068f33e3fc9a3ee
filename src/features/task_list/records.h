#pragma once
// The streamer's projects and tasks as "tasks.json" keeps them, the task-list settings of
// "task_settings.json", and the tasks overlay's view of one project. The files take each record
// also as an array of its values in field order.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace task_list {

struct Task {
  std::string id;  // lower-case hyphenated UUID version 4, never changed
  std::string title;
  bool completed = false;
  std::string created_at;                   // RFC 3339, UTC
  std::optional<std::string> completed_at;  // the last switch to done; none while not done

  // Not completed, stamped now, with a fresh id.
  static Task make(std::string title);
};

struct Project {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string color;  // a CSS colour, as the page chose it
  std::vector<Task> tasks;
  std::string created_at;
  bool archived = false;

  // No description, no tasks, not archived, stamped now, with a fresh id.
  static Project make(std::string name, std::string color);
};

struct TaskData {
  std::vector<Project> projects;
  std::vector<Task> quick_tasks;  // the tasks of no project

  // The file's record; two empty lists when it is missing or unusable. Both block on the disk.
  static TaskData load_or_default();
  // Writes it whole; a file there that does not hold one is set aside first.
  core::Result<> save() const;
};

struct TaskListSettings {
  bool show_completed_tasks = true;
  bool show_archived_projects = false;
  std::string overlay_theme = "dark";  // "dark", "beige", "starry", "ocean" or "forest"
  bool overlay_show_quick_tasks = true;
  std::uint64_t overlay_max_projects = 5;
  std::optional<std::string> overlay_selected_project_id;  // none: the first project not archived
  float overlay_opacity = 0.85f;                           // of the overlay's card, 0 to 1

  // The same as TaskData's: the defaults when the file is missing or unusable.
  static TaskListSettings load_or_default();
  core::Result<> save() const;
};

// One project as the tasks overlay shows it: the counts and the progress cover all its tasks, the
// list perhaps only those not completed.
struct ProjectOverview {
  std::string id;
  std::string name;
  std::string color;
  float progress = 0;  // percent of the tasks completed, not rounded
  std::uint64_t completed_count = 0;
  std::uint64_t total_count = 0;
  std::vector<Task> tasks;
};

struct OverlayData {
  std::optional<ProjectOverview> selected_project;
  TaskListSettings settings;
};

}  // namespace task_list

template <>
struct core::json::Record<task_list::Task> {
  using T = task_list::Task;
  static constexpr std::string_view name = "Task";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("title", &T::title), field("completed", &T::completed),
                      field("created_at", &T::created_at), field("completed_at", &T::completed_at));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<task_list::Project> {
  using T = task_list::Project;
  static constexpr std::string_view name = "Project";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("description", &T::description), field("color", &T::color),
      field("tasks", &T::tasks), field("created_at", &T::created_at), field("archived", &T::archived));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<task_list::TaskData> {
  using T = task_list::TaskData;
  static constexpr std::string_view name = "TaskData";
  static constexpr auto fields =
      std::make_tuple(field("projects", &T::projects), field("quick_tasks", &T::quick_tasks));
  static constexpr ReadPolicy policy = kPageForm;
};

// Files written before the opacity existed lack it, in either form.
template <>
struct core::json::Record<task_list::TaskListSettings> {
  using T = task_list::TaskListSettings;
  static constexpr std::string_view name = "TaskListSettings";
  static constexpr auto fields = std::make_tuple(field("show_completed_tasks", &T::show_completed_tasks),
                                                 field("show_archived_projects", &T::show_archived_projects),
                                                 field("overlay_theme", &T::overlay_theme),
                                                 field("overlay_show_quick_tasks", &T::overlay_show_quick_tasks),
                                                 field("overlay_max_projects", &T::overlay_max_projects),
                                                 field("overlay_selected_project_id", &T::overlay_selected_project_id),
                                                 withDefault("overlay_opacity", &T::overlay_opacity));
  static constexpr ReadPolicy policy = {ArrayForm::TrailingDefaults};
};

template <>
struct core::json::Record<task_list::ProjectOverview> {
  using T = task_list::ProjectOverview;
  static constexpr std::string_view name = "ProjectOverview";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("color", &T::color), field("progress", &T::progress),
      field("completed_count", &T::completed_count), field("total_count", &T::total_count), field("tasks", &T::tasks));
};

template <>
struct core::json::Record<task_list::OverlayData> {
  using T = task_list::OverlayData;
  static constexpr std::string_view name = "OverlayData";
  static constexpr auto fields =
      std::make_tuple(field("selected_project", &T::selected_project), field("settings", &T::settings));
};
