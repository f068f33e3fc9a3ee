// The task list's two files in the home data folder, and the records' constructors.
#include <QUuid>

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "peers/storage.h"
#include "features/task_list/records.h"
#include "core/stamps.h"

namespace task_list {
namespace {

constexpr std::string_view kTasksFile = "tasks.json";
constexpr std::string_view kSettingsFile = "task_settings.json";

// WithoutBraces leaves the plain 36-character form of the UUID.
std::string freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }
std::string now() { return core::rfc3339(std::chrono::system_clock::now()); }

}  // namespace

// The values are positional and must follow the order of Task's fields. A new task starts open, so
// it has no completion time.
Task Task::make(std::string title) { return Task{freshId(), std::move(title), false, now(), std::nullopt}; }

Project Project::make(std::string name, std::string color) {
  return Project{freshId(), std::move(name), std::nullopt, std::move(color), {}, now(), false};
}

// When the read gives no value, an empty record stands in and the caller is not told.
TaskData TaskData::load_or_default() { return storage::read_data_file<TaskData>(kTasksFile).value_or(TaskData{}); }

core::Result<> TaskData::save() const {
  // Writes the whole record, not a difference, so the caller must hold the complete data.
  if (auto written = storage::write_data_file(kTasksFile, *this); !written)
    return core::fail(fmt::format("Failed to write tasks: {}", written.error()));
  return {};
}

TaskListSettings TaskListSettings::load_or_default() {
  // As with the tasks, a read without a value yields the default settings.
  return storage::read_data_file<TaskListSettings>(kSettingsFile).value_or(TaskListSettings{});
}

core::Result<> TaskListSettings::save() const {
  if (auto written = storage::write_data_file(kSettingsFile, *this); !written)
    return core::fail(fmt::format("Failed to write settings: {}", written.error()));
  return {};
}

}  // namespace task_list
