#pragma once
// The module's file work (its histories and the settings file, which may also wait on the
// credential store) runs on a worker thread and is awaited, so the event loop keeps turning.
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrent>

#include <functional>

namespace twitch::detail {

// Callers name the work and the task before awaiting: g++ 12 frees a lambda temporary inside a
// co_await expression twice.
template <class T>
QCoro::Task<T> offThread(std::function<T()> work) {
  QFuture<T> future = QtConcurrent::run(std::move(work));
  co_return co_await future;
}

}  // namespace twitch::detail
