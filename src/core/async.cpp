#include "core/async.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <future>

#include "core/handoffs.h"
#include "core/logging.h"

#ifdef CORVULINE_TSAN
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#endif

namespace core {

#ifdef CORVULINE_TSAN
namespace {
// A function handed to the event loop as an event of our own, marked for the thread checker: the
// event is whole before the sender marks it, and the loop's thread marks taking it over before it
// reads it (and so does whichever thread deletes it). Qt's own queued call would copy the function
// into an object Qt makes after any mark the sender could set.
class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> fn) : QEvent(type()), fn_(std::move(fn)) { detail::handedOver(this); }
  CallEvent(const CallEvent&) = delete;
  CallEvent& operator=(const CallEvent&) = delete;
  ~CallEvent() override { detail::takenOver(this); }

  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }
  void run() { fn_(); }

 private:
  std::function<void()> fn_;
};

// Made by the first post, from whichever thread, and moved to the loop's thread; it lives as long
// as the process, as the application object does.
CallTarget* mainTarget(QCoreApplication* app) {
  static CallTarget* target = [app] {
    auto* made = new CallTarget;
    made->moveToThread(app->thread());
    return made;
  }();
  return target;
}
}  // namespace
#endif

#ifdef CORVULINE_TSAN
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's
// memory until it execs, on the checker's state of the thread that started it, and leaves that
// state broken (the thread's later locks and accesses go unseen). When the checker watches, such a
// clone becomes a fork the checker knows of; the child runs the same function and Qt's pipes report
// how it went, as before. Every other clone (threads among them) goes through unchanged.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  auto* parentTid = va_arg(rest, pid_t*);
  auto* tls = va_arg(rest, void*);
  auto* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const auto real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  if (!(flags & CLONE_VM) || !(flags & CLONE_VFORK) || (flags & CLONE_THREAD))
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
  const pid_t pid = fork();
  if (pid == 0) _exit(fn(arg));
  if (pid < 0) return -1;
  if (flags & CLONE_PIDFD) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    *reinterpret_cast<int*>(parentTid) = pidfd;
  }
  return pid;
}
#endif

bool CallTarget::event(QEvent* event) {
#ifdef CORVULINE_TSAN
  detail::takenOver(event);  // before the first read of it, its type
  if (event->type() != CallEvent::type()) return QObject::event(event);
  static_cast<CallEvent*>(event)->run();
  return true;
#else
  return QObject::event(event);
#endif
}

void postTo(CallTarget& target, std::function<void()> fn) {
#ifdef CORVULINE_TSAN
  QCoreApplication::postEvent(&target, new CallEvent(std::move(fn)));
#else
  QMetaObject::invokeMethod(&target, std::move(fn), Qt::QueuedConnection);
#endif
}

bool onMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
#ifdef CORVULINE_TSAN
  postTo(*mainTarget(app), std::move(fn));
#else
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
#endif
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

}  // namespace core
