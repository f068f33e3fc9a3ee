#pragma once
// Lists of records keyed by a text `id`, kept whole in one data file and changed by the page one
// record at a time: a save replaces the first record with the same id or appends, a delete removes
// every record with the id, a switch sets `enabled` of the first. Ids are compared byte for byte,
// and neither emptiness nor uniqueness is enforced.
//
// Each change is one cycle of load, change and save, run off the event loop under the file's lock,
// so that two changes never lose each other's and a reader never meets a file half changed.
#include <QCoro/QCoroTask>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/off_thread.h"
#include "core/result.h"

namespace keyed_list {

template <class T>
void put_first(std::vector<T>& list, T item) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& t) { return t.id == item.id; });
  if (it != list.end()) *it = std::move(item);
  else list.push_back(std::move(item));
}

template <class T>
void remove_all(std::vector<T>& list, std::string_view id) {
  std::erase_if(list, [&](const T& t) { return t.id == id; });
}

// Nothing changes when no record has the id.
template <class T>
void set_enabled_first(std::vector<T>& list, std::string_view id, bool enabled) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& t) { return t.id == id; });
  if (it != list.end()) it->enabled = enabled;
}

// Loads under `lock`, changes the loaded copy, saves it and answers it. A load error is answered
// unchanged and nothing is written; a save error is answered and the change is lost.
template <class Config, class Load, class Save, class Change>
QCoro::Task<core::Result<Config>> change_file(std::mutex& lock, Load load, Save save, Change change) {
  auto task = core::offThread([&lock, load, save, change]() -> core::Result<Config> {
    std::lock_guard held(lock);
    core::Result<Config> config = load();
    if (!config) return config;
    change(*config);
    if (auto saved = save(*config); !saved) return core::fail(saved.error());
    return config;
  });
  co_return co_await std::move(task);
}

}  // namespace keyed_list
