#include "core/async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <future>

#include "core/handoffs.h"
#include "core/logging.h"

namespace core {

#ifdef CORVULINE_TSAN
namespace {
// A function handed to the event loop, marked for the thread checker both ways: what the sender
// wrote before it is seen by the call, and the call is seen by whichever thread lets the last copy
// go (Qt drops its references to a queued call with atomics the checker does not see, often on
// the sender's thread once the call has run). The function stays on the heap from here to its
// last copy, so its address names the hand-off.
class MarkedCall {
 public:
  explicit MarkedCall(std::function<void()> fn) : box_(std::make_shared<std::function<void()>>(std::move(fn))) {
    detail::handedOver(box_.get());
  }
  MarkedCall(const MarkedCall&) = default;
  MarkedCall(MarkedCall&&) = default;
  MarkedCall& operator=(const MarkedCall&) = delete;
  MarkedCall& operator=(MarkedCall&&) = delete;
  ~MarkedCall() {
    if (box_) detail::takenOver(box_.get());
  }
  void operator()() const {
    detail::takenOver(box_.get());
    (*box_)();
    detail::handedOver(box_.get());
  }

 private:
  std::shared_ptr<std::function<void()>> box_;
};
}  // namespace
#endif

bool onMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
#ifdef CORVULINE_TSAN
  fn = MarkedCall(std::move(fn));
#endif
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
    detail::handedOver(done.get());
    done->set_value();
  });
  const bool finished = future.wait_for(timeout) == std::future_status::ready;
  if (finished) detail::takenOver(done.get());
  return finished;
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

namespace detail {

Deadline::Deadline(std::chrono::milliseconds ms, std::function<void()> fire) : timer_(new QTimer) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, std::move(fire));
  timer_->start(ms);
}

// Later, not now: the last owner may let go from inside the timer's own signal.
Deadline::~Deadline() {
  timer_->stop();
  timer_->deleteLater();
}

void Deadline::cancel() { timer_->stop(); }

}  // namespace detail

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds ms) {
  auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
    co_await std::move(inner);
    co_return true;
  }(std::move(task));
  auto r = co_await withTimeout<bool>(std::move(wrapped), ms);
  co_return r.has_value();
}

}  // namespace core
