#include "core/async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <future>

#include "core/logging.h"

namespace core {

bool onMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool postAndWait(std::function<void()> fn, std::chrono::milliseconds timeout) {
  if (onMainThread()) {
    fn();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  post([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  return future.wait_for(timeout) == std::future_status::ready;
}

QCoro::Task<> sleep(std::chrono::milliseconds duration) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  timer.start(duration);
  co_await timer;
}

void spawn(QCoro::Task<> task, std::string what) {
  // The wrapper owns the task; QCoro tasks run on eagerly and outlive their handle.
  [](QCoro::Task<> inner, std::string what) -> QCoro::Task<> {
    try {
      co_await std::move(inner);
    } catch (const std::exception& e) {
      log("core")->error("Background task '{}' failed: {}", what, e.what());
    } catch (...) {
      log("core")->error("Background task '{}' failed", what);
    }
  }(std::move(task), std::move(what));
}

bool AsyncMutex::tryAcquire() {
  std::lock_guard lk(state_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

bool AsyncMutex::enqueue(std::coroutine_handle<> h) {
  std::lock_guard lk(state_);
  if (!locked_) {
    locked_ = true;
    return false;
  }
  waiters_.push_back(h);
  return true;
}

void AsyncMutex::unlock() {
  std::coroutine_handle<> next;
  {
    std::lock_guard lk(state_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // Ownership passes straight to the first waiter, so nobody can barge in between.
    next = waiters_.front();
    waiters_.pop_front();
  }
  post([next] { next.resume(); });
}

bool AsyncMutex::locked() const {
  std::lock_guard lk(state_);
  return locked_;
}

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds ms) {
  auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
    co_await std::move(inner);
    co_return true;
  }(std::move(task));
  auto r = co_await withTimeout<bool>(std::move(wrapped), ms);
  co_return r.has_value();
}

}  // namespace core
