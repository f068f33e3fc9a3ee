#pragma once
// The task list's state record: the projects and tasks, and the settings, each read from its file
// by whichever caller touches it first (a page command off the event loop, or the overlay server's
// thread), exactly once; from then on memory is the truth and the files are only written.
//
// Each record's changes run one at a time in their turn, off the event loop: the change under the
// record's lock, then the whole record written while the turn is held, so the file's writes land
// in the order of the changes and the overlay never waits for the disk. Only the overlay data
// holds both locks, TASK_DATA first.
#include "features/task_list/records.h"
#include "core/async.h"
#include "core/guarded.h"

namespace task_list {

struct SharedState {
  core::LazyGuarded<TaskData> TASK_DATA{&TaskData::load_or_default};
  core::LazyGuarded<TaskListSettings> TASK_SETTINGS{&TaskListSettings::load_or_default};
  core::AsyncMutex data_turns;
  core::AsyncMutex settings_turns;
  // Whether this module believes it hid the other programs' windows; never saved.
  core::Guarded<bool> FOCUS_MODE_ACTIVE{false};
};

}  // namespace task_list
